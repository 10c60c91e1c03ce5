#pragma once
// Test doubles of the window's services: a menu that answers with a scripted path, a
// prompt that answers with a scripted text, a link opener that records and can refuse.

#include <string>
#include <vector>

#include "framework/graphics/EditorServices.h"
#include "framework/graphics/MenuRecord.h"

namespace orlune {

class ScriptedMenu : public PopupMenuPresenter {
public:
    // Item indices to follow: all but the last open sub-menus; empty dismisses.
    std::vector<int> path;
    int shown = 0;
    std::vector<std::string> lastTexts;
    ScreenRect lastAnchor;

    MenuRecord* Present(MenuRecord& menu, const ScreenRect& anchor) override {
        ++shown;
        lastAnchor = anchor;
        lastTexts.clear();
        for (int i = 0; i < menu.ItemCount(); ++i) lastTexts.push_back(menu.Item(i)->Text());
        MenuRecord* m = &menu;
        for (size_t k = 0; k < path.size(); ++k) {
            const MenuItemRecord* item = m->Item(path[k]);
            if (item == nullptr) return nullptr;
            if (k + 1 < path.size()) {
                m = item->Submenu();
                if (m == nullptr) return nullptr;
            } else {
                m->SetChosenIndex(path[k]);
                return m;
            }
        }
        return nullptr;
    }
};

class ScriptedPrompt : public ValuePrompt {
public:
    bool commit = true;
    std::string answer;
    std::string lastInitial;
    int shown = 0;

    bool Prompt(const ScreenRect&, const std::string& initial, const TextStyle&, std::string& result) override {
        ++shown;
        lastInitial = initial;
        result = answer;
        return commit;
    }
};

class RecordingLinks : public LinkOpener {
public:
    std::vector<std::string> opened;
    std::vector<std::string> failures;
    bool works = true;

    bool Open(const std::string& url) override {
        opened.push_back(url);
        return works;
    }
    void ReportFailure(const std::string& message) override { failures.push_back(message); }
};

}  // namespace orlune
