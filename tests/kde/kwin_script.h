// SPDX-License-Identifier: Apache-2.0
// A KWin script a test loads into a HeadlessKwin through
// org.kde.kwin.Scripting: it runs from its construction until it goes
// (unloaded by its plugin name). Scripts move windows, for instance.
#pragma once

#include <optional>
#include <string>

#include "tests/kde/kwin.h"

namespace kde_test {

class KwinScript {
  public:
    // `text`: JavaScript. `ok()` is false when KWin did not load or run it.
    KwinScript(const HeadlessKwin& kwin, const std::string& plugin, const std::string& text);
    ~KwinScript();
    KwinScript(const KwinScript&) = delete;
    KwinScript& operator=(const KwinScript&) = delete;
    bool ok() const { return ok_; }

  private:
    std::string address_;
    std::string plugin_;
    std::string file_;
    bool ok_ = false;
};

// Loads and runs `text`, waits for KWin to have run it, and unloads it: for
// one-shot changes such as a move. The script may set a variable `answer`,
// whose text is returned; nothing when KWin did not run the script.
std::optional<std::string> runKwinScript(const HeadlessKwin& kwin, const std::string& text);

// A script that puts the windows whose resource class is `appId` at x, y
// (logical units) without borders, keeping their size, and `activate` gives them the
// focus; its answer is the number of windows it placed.
std::string placeScript(const std::string& appId, int x, int y, bool activate = false);

}  // namespace kde_test
