// Thread ids that later news pages carry only in their inline page data.
#pragma once

#include "text/text.h"

namespace lilan {

// The value of the key "comment_id" as it stands in a page's inline data, such as
// `window.DATA = {..., "comment_id": "4144260314", ...}`: blanks may stand around the colon,
// the value may be a string or a number, and it must be digits. The first occurrence that
// holds such a value counts; "" when none does.
Text threadIdFromPageData(const Text& page);

} // namespace lilan
