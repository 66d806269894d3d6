// A form without a window: the values of the main window's controls, held in memory. The
// command line fills it from a settings file as the main window restores itself, and runs
// the collection over it; status texts and captions, which only a window shows, are dropped.
#pragma once

#include <map>
#include <string>

#include "app/form.h"

namespace lilan {

class WindowlessForm : public Form {
public:
    Text text(const char* control) const override;
    void setText(const char* control, const Text& value) override { texts[control] = value; }
    bool isChecked(const char* control) const override;
    void setChecked(const char* control, bool value) override { checked[control] = value; }
    void setCaption(const Text&) override {}
    void setStatus(const Text&) override {}

    // By control name (UTF-8); a control never set reads as empty and unchecked.
    std::map<std::string, Text, std::less<>> texts;
    std::map<std::string, bool, std::less<>> checked;
};

} // namespace lilan
