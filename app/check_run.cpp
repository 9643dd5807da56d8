/*
 * Gathers the facts, then turns them into report text and an exit status. A check that breaks off
 * on a RunFailure or for lack of memory still ends in a CheckOutcome, with the reason as its
 * report.
 */
#include "app/check_run.h"

#include <new>
#include <string>

#include "app/check_facts.h"
#include "app/check_report.h"
#include "app/error_meaning.h"
#include "fileio/run_failure.h"

namespace skeldarn {

namespace {

CheckOutcome notMade(const std::string& why) {
  return CheckOutcome{"skeldarn --check: the check could not be made: " + why + "\n", check::kCheckNotMade};
}

CheckOutcome reportOn(const CheckFacts& facts) {
  // Tested first, because such a failure is the check's own and forecasts nothing about the run.
  if (facts.internalFailure()) {
    return notMade("internal failure " + std::to_string(facts.failure->number) + " " + failureCause(facts));
  }
  // A forecast failure gives 2 instead of 1 when the error log's own forecast holds an error too.
  const int status = !facts.failure                     ? check::kRunWouldSucceed
                     : facts.errorLog.forecast.errorNumber ? check::kRunWouldShowFatalReport
                                                           : check::kRunWouldRecordAnError;
  return CheckOutcome{renderCheckReport(facts), status};
}

}  // namespace

CheckOutcome checkRun(OsInterface& os) {
  try {
    return reportOn(gatherCheckFacts(os));
  } catch (const std::bad_alloc&) {
    return notMade("out of memory");
  } catch (const RunFailure& failure) {
    return notMade("error " + std::to_string(failure.errorNumber()) + " (" +
                   std::string(errorMeaning(failure.errorNumber())) + ")");
  }
}

}  // namespace skeldarn
