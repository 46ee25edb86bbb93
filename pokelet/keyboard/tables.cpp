#include "pokelet/keyboard/tables.h"

namespace pokelet {

namespace {

KeyTables buildTables() {
    KeyTables t;
    t.modifierFlags = {
        {"cmd", EventFlag::Command},   {"command", EventFlag::Command},
        {"meta", EventFlag::Command},  {"super", EventFlag::Command},
        {"ctrl", EventFlag::Control},  {"control", EventFlag::Control},
        {"alt", EventFlag::Alternate}, {"option", EventFlag::Alternate},
        {"shift", EventFlag::Shift},
    };

    t.keyCodes = {
        // Printable keys at their US layout positions.
        {"a", 0},
        {"s", 1},
        {"d", 2},
        {"f", 3},
        {"h", 4},
        {"g", 5},
        {"z", 6},
        {"x", 7},
        {"c", 8},
        {"v", 9},
        {"b", 11},
        {"q", 12},
        {"w", 13},
        {"e", 14},
        {"r", 15},
        {"y", 16},
        {"t", 17},
        {"1", 18},
        {"2", 19},
        {"3", 20},
        {"4", 21},
        {"6", 22},
        {"5", 23},
        {"=", 24},
        {"9", 25},
        {"7", 26},
        {"-", 27},
        {"8", 28},
        {"0", 29},
        {"]", 30},
        {"o", 31},
        {"u", 32},
        {"[", 33},
        {"i", 34},
        {"p", 35},
        {"l", 37},
        {"j", 38},
        {"'", 39},
        {"k", 40},
        {";", 41},
        {"\\", 42},
        {",", 43},
        {"/", 44},
        {"n", 45},
        {"m", 46},
        {".", 47},
        {"`", 50},
        // Named keys; several names may share a code.
        {"return", 36},
        {"enter", 36},
        {"tab", 48},
        {"space", 49},
        {"backspace", 51},
        {"escape", 53},
        {"esc", 53},
        {"delete", 117},
        {"forward_delete", 117},
        {"home", 115},
        {"end", 119},
        {"pageup", 116},
        {"page_up", 116},
        {"pagedown", 121},
        {"page_down", 121},
        {"left", 123},
        {"arrowleft", 123},
        {"right", 124},
        {"arrowright", 124},
        {"down", 125},
        {"arrowdown", 125},
        {"up", 126},
        {"arrowup", 126},
        // Function keys.
        {"f1", 122},
        {"f2", 120},
        {"f3", 99},
        {"f4", 118},
        {"f5", 96},
        {"f6", 97},
        {"f7", 98},
        {"f8", 100},
        {"f9", 101},
        {"f10", 109},
        {"f11", 103},
        {"f12", 111},
    };

#define PHYSICAL_KEY(codeName, virtualKeyCode, xKeycode, usKeysym) \
    t.physicalCodes.emplace(codeName, static_cast<std::uint16_t>(virtualKeyCode));
#include "pokelet/keyboard/physical_keys.def"
#undef PHYSICAL_KEY

    t.modifierBits = {
        {56, ModifierBit::Shift},   {60, ModifierBit::Shift},   {59, ModifierBit::Control},
        {62, ModifierBit::Control}, {58, ModifierBit::Option},  {61, ModifierBit::Option},
        {55, ModifierBit::Command}, {54, ModifierBit::Command},
    };

    t.canonicalModifiers = {
        {ModifierBit::Shift, 56},
        {ModifierBit::Control, 59},
        {ModifierBit::Option, 58},
        {ModifierBit::Command, 55},
    };
    return t;
}

}  // namespace

const KeyTables& keyTables() {
    static const KeyTables tables = buildTables();
    return tables;
}

int modifierBitOf(std::uint16_t keyCode) {
    const auto& bits = keyTables().modifierBits;
    auto found = bits.find(keyCode);
    return found == bits.end() ? 0 : found->second;
}

}  // namespace pokelet
