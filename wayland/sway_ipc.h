// SPDX-License-Identifier: Apache-2.0
// sway's IPC: the i3-compatible socket named by SWAYSOCK. A message is the
// magic "i3-ipc", the payload's length and the message type (both 32-bit, in
// the machine's byte order), then the payload; a reply has the same shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wayland::sway {

enum class MessageType : std::uint32_t {
    RunCommand = 0,
    GetWorkspaces = 1,
    GetOutputs = 3,
    GetTree = 4,
    GetVersion = 7,
    GetSeats = 101,
};

inline constexpr std::string_view kMagic = "i3-ipc";
inline constexpr std::size_t kHeaderSize = kMagic.size() + 8;
// Replies beyond this are refused rather than read.
inline constexpr std::uint32_t kMaxPayload = 64u << 20;

std::string encodeMessage(MessageType type, std::string_view payload);

struct Header {
    std::uint32_t length = 0;
    std::uint32_t type = 0;
};
// The header at the start of `bytes`; nothing when it is short, lacks the
// magic or announces more than kMaxPayload.
std::optional<Header> decodeHeader(std::string_view bytes);

// One request to the sway at SWAYSOCK with its reply's payload parsed; nothing
// when there is no socket, the exchange fails or takes longer than a few
// seconds, the reply is of another type or is not JSON.
std::optional<nlohmann::json> request(MessageType type, std::string_view payload = {});
// The same with the sway whose socket is at `socketPath`.
std::optional<nlohmann::json> requestAt(const char* socketPath, MessageType type,
                                        std::string_view payload = {});

}  // namespace wayland::sway
