/*
 * Derives the failed-address file's name from the address list's name, writes the failed lines
 * into that file in one replacement, and shows a run's elapsed time in the largest unit it fits.
 */
#include "core/run_report.h"

#include <system_error>

#include "os/atomic_file.h"
#include "text/encoding.h"

namespace lilan {

Text failedListPath(const Text& addressListPath) {
    static const Text suffix = local("_失败");
    const auto slash = addressListPath.rfind('/');
    const std::size_t nameStart = slash == Text::npos ? 0 : slash + 1;
    // Only '/' splits folders here, so a dot in a folder name also lies before nameStart:
    // "a.d/list" gives "a.d/list_失败".
    const auto dot = addressListPath.rfind('.');
    // A dot that starts the name (a hidden file) begins no extension.
    if (dot == Text::npos || dot <= nameStart) return addressListPath + suffix;
    return addressListPath.substr(0, dot) + suffix + addressListPath.substr(dot);
}

Text writeFailedList(const Text& addressListPath, const std::vector<Text>& lines) {
    Text bytes;
    for (const Text& line : lines)
        bytes += line + "\r\n";
    const int error = replaceFileAtomically(toUtf8(failedListPath(addressListPath)), bytes);
    if (error == 0) return {};
    return fromUtf8(std::error_code(error, std::generic_category()).message());
}

Text elapsedText(int64_t milliseconds) {
    struct Step {
        double divisor;
        double threshold;
        const char* unit;
    };
    static const Step steps[] = {{1, 1000, " 毫秒"}, {1000, 60, " 秒"}, {60, 60, " 分"}, {60, 24, " 时"},
                                 {24, 30, " 天"},    {30, 12, " 月"},   {12, 0, " 年"}};
    double x = static_cast<double>(milliseconds);
    const Step* chosen = &steps[6];
    // Each step divides the running value into its unit and stops once the value is below that
    // unit's limit. 61500 ms passes 1000 and 60, becomes 1.025 minutes and prints "1.03 分". A
    // value exactly at a limit moves up, so 1000 ms is "1 秒".
    for (const Step& step : steps) {
        x /= step.divisor;
        if (step.threshold == 0 || x - step.threshold < -0.0000001) {
            chosen = &step;
            break;
        }
    }
    return realToText(roundHalfAway(x, 2)) + local(chosen->unit);
}

} // namespace lilan
