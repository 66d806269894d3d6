/*
 * Reads the address list one line at a time, removes both comment-service bases from a line and
 * trims it, and counts the lines that are left non-empty.
 */
#include "core/address_list.h"

#include "os/files.h"
#include "text/encoding.h"
#include "web/hosts.h"

namespace lilan {

AddressList::AddressList(const Text& path) : in_(os::toPath(toUtf8(path)), std::ios::binary) {}

bool AddressList::next(Text& line) {
    if (!in_ || !std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

Text cleanAddressLine(const Text& rawLine) {
    return trim(replaceText(replaceText(rawLine, CommentServiceSecureBase, ""), CommentServiceBase, ""));
}

long long countAddresses(const Text& path) {
    AddressList list(path);
    long long n = 0;
    // Each cleaned line that is not empty adds one. A list that cannot be opened counts 0.
    for (Text line; list.next(line);)
        n += !cleanAddressLine(line).empty();
    return n;
}

} // namespace lilan
