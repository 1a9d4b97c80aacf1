/*
 * A thread waits on the daemon for reports beyond those it has already copied, then decodes each
 * new one into the log in arrival order. copied_ is used only by that thread. The destructor's
 * stop flag ends the loop within one wait, and a last copy picks up the reports that arrived
 * meanwhile.
 */
#include "udp_recorder.h"

#include <chrono>

namespace telemetry_sim {

namespace {

constexpr std::chrono::milliseconds stop_check{100};

}  // namespace

Udp_recorder::Udp_recorder(const Udp_daemon& daemon, Report_log& log)
    : daemon_(daemon), log_(log), thread_([this] {
          while (!stop_) {
              // Waiting for copied_ + 1 wakes the thread only when there is at least one new
              // report.
              if (daemon_.wait_for_reports(copied_ + 1, stop_check)) {
                  copy_new_reports();
              }
          }
          copy_new_reports();
      }) {}

Udp_recorder::~Udp_recorder() {
    stop_ = true;
    thread_.join();
}

void Udp_recorder::copy_new_reports() {
    const auto reports = daemon_.reports();
    for (; copied_ < reports.size(); ++copied_) {
        log_.record(decode_udp_report(reports[copied_].body));
    }
}

}  // namespace telemetry_sim
