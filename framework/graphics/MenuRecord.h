#pragma once
// A popup menu: items with texts, flags and optional sub-menus. A menu does not own its
// sub-menus (the control that builds them does). After a menu is shown, the menu in which
// an item was chosen carries that item's index as its chosen index.

#include <string>
#include <vector>

namespace orlune {

class MenuRecord;

class MenuItemRecord {
public:
    enum Flags : int { NoFlags = 0, Disabled = 1, Checked = 2, Separator = 4, Title = 8 };

    MenuItemRecord(std::string text, int flags = NoFlags) : text_(std::move(text)), flags_(flags) {}
    MenuItemRecord(std::string text, MenuRecord* submenu) : text_(std::move(text)), submenu_(submenu) {}

    const std::string& Text() const { return text_; }
    int GetFlags() const { return flags_; }
    void SetChecked(bool on) { flags_ = on ? (flags_ | Checked) : (flags_ & ~Checked); }
    MenuRecord* Submenu() const { return submenu_; }
    bool Selectable() const { return (flags_ & (Disabled | Separator | Title)) == 0; }

private:
    std::string text_;
    int flags_ = NoFlags;
    MenuRecord* submenu_ = nullptr;
};

class MenuRecord {
public:
    MenuItemRecord& AppendItem(MenuItemRecord item) {
        items_.push_back(std::move(item));
        return items_.back();
    }
    int ItemCount() const { return static_cast<int>(items_.size()); }
    // Null when the index is outside the list.
    const MenuItemRecord* Item(int i) const {
        return i >= 0 && i < ItemCount() ? &items_[static_cast<size_t>(i)] : nullptr;
    }
    MenuItemRecord* Item(int i) { return i >= 0 && i < ItemCount() ? &items_[static_cast<size_t>(i)] : nullptr; }
    int ChosenIndex() const { return chosen_; }
    void SetChosenIndex(int i) { chosen_ = i; }
    void Clear() {
        items_.clear();
        chosen_ = -1;
    }

private:
    std::vector<MenuItemRecord> items_;
    int chosen_ = -1;
};

}  // namespace orlune
