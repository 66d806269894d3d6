// The address list: a text file of news-page addresses or comment-thread ids, one a line.
#pragma once

#include <fstream>

#include "text/text.h"

namespace lilan {

// The list, line by line. Lines end at LF; one CR before it is dropped. A list that cannot
// be opened reads as empty.
class AddressList {
public:
    explicit AddressList(const Text& path);
    bool isOpen() const { return in_.is_open(); }
    bool next(Text& line);

private:
    std::ifstream in_;
};

// An address line as the run uses it: without the comment service's base, trimmed; empty
// for a line that names no address.
Text cleanAddressLine(const Text& rawLine);

// How many lines of the list at `path` name an address.
long long countAddresses(const Text& path);

} // namespace lilan
