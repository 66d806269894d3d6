/*
 * Looks controls up by a string_view of their name without building a std::string, through the
 * maps' transparent comparator.
 */
#include "app/windowless_form.h"

#include <string_view>

namespace lilan {

Text WindowlessForm::text(const char* control) const {
    const auto it = texts.find(std::string_view(control));
    return it == texts.end() ? Text() : it->second;
}

bool WindowlessForm::isChecked(const char* control) const {
    const auto it = checked.find(std::string_view(control));
    return it != checked.end() && it->second;
}

} // namespace lilan
