// A run told on standard error: a line for each address as it ends and, on a terminal, a
// progress line that is rewritten in place. Everything is written in UTF-8.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "core/run_report.h"

namespace lilan {

class ConsoleReport : public RunObserver {
public:
    // `live`: `out` is a terminal, where the progress line is worth drawing.
    ConsoleReport(std::FILE* out, bool live) : out_(out), live_(live) {}

    void runStarted(long long addresses) override { addresses_ = addresses; }
    void addressStarted(long long position, const Text& line) override;
    void pageRead(long long position, long long pages, long long comments) override;
    void articleMade(int made) override;
    void addressEnded(const AddressReport& report) override;

    // Writes a line of its own (UTF-8), clearing the progress line first.
    void writeLine(const std::string& line);

private:
    // Rewrites the progress line, at most ten times a second.
    void showProgress(bool force);
    void clearProgress();

    std::FILE* out_;
    bool live_;
    long long addresses_ = 0;
    long long current_ = 0; // the position of the address last heard of, from 0
    long long pages_ = 0, comments_ = 0;
    int articles_ = 0;
    std::size_t progressWidth_ = 0; // bytes of the progress line on screen
    std::chrono::steady_clock::time_point lastDrawn_{};
};

// Why an address failed, in a few words (UTF-8); empty when it did not.
std::string failureReason(const AddressReport& report);

} // namespace lilan
