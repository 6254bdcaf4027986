/*
 * Picks the printers for a job from a snapshot of the pool, the job's paper size and a strategy. A
 * named target goes through find_target and check_target and overrides the strategy. Round robin,
 * least busy and broadcast all start from candidates, which keeps the operational printers of the
 * best matching size; failover starts from the enabled ones and lets chain replace a broken
 * primary. Groups point into the caller's span, which must stay unchanged until the result has
 * been copied out. The round-robin position is the only state that outlives a call.
 */
#include "queue/routing.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace tavrin::queue::routing {
namespace {

using model::ConfiguredPrinter;
using model::PaperSize;
using model::PrinterState;

// Pointers into the caller's snapshot; copies are made only for the result.
using Group = std::vector<const ConfiguredPrinter*>;
using Routed = Result<Printers, RoutingError>;

constexpr std::string_view EmptyTarget = "Target printer identifier cannot be empty";
constexpr std::string_view NoTargetNoDefault = "Targeted routing specified but no target printer provided";

// Parsed afresh on every use: the snapshot's texts are the only truth.
PaperSize paper_code(const ConfiguredPrinter& printer) { return model::parse_paper_size(printer.paper_size); }

// With no definite size there is nothing to compare, so callers skip the paper check altogether.
bool fits_every_printer(PaperSize job_size) {
  return job_size == PaperSize::Auto || job_size == PaperSize::Undetermined;
}

Err<RoutingError> fail(auto detail) { return Err{RoutingError{std::move(detail)}}; }

Printers copies_of(const Group& group) {
  Printers printers;
  printers.reserve(group.size());
  for (const auto* printer : group) printers.push_back(*printer);
  return printers;
}

// Keeps the order of the pool, which first_of and chain rely on when several printers qualify. The
// predicate and the stored address both refer to the span's own elements, not to copies.
template <class Predicate>
Group select(std::span<const ConfiguredPrinter> printers, Predicate keep) {
  Group group;
  for (const auto& printer : printers) {
    if (keep(printer)) group.push_back(&printer);
  }
  return group;
}

template <class Predicate>
const ConfiguredPrinter* first_of(const Group& group, Predicate predicate) {
  const auto found = std::find_if(group.begin(), group.end(), [&](const auto* printer) { return predicate(*printer); });
  return found != group.end() ? *found : nullptr;
}

Group all_of(std::span<const ConfiguredPrinter> printers) {
  return select(printers, [](const ConfiguredPrinter&) { return true; });
}

Group operational_of(std::span<const ConfiguredPrinter> printers) {
  return select(printers, [](const ConfiguredPrinter& printer) { return is_operational(printer); });
}

std::string size_labels(const Group& group) {
  std::string text;
  for (const auto* printer : group) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{}: {}", printer->alias, model::label(paper_code(*printer)));
  }
  return text;
}

// Only built for a job size from Strip2x6 to Ratio16x9, over printers that are neither Auto nor
// that size, so neither label is ever looked up for Undetermined.
Err<RoutingError> mismatch(PaperSize job_size, const Group& printers) {
  return fail(PaperSizeMismatch{std::string(model::label(job_size)), size_labels(printers)});
}

bool is_ok_text(std::string_view text) { return base::equals_ignore_ascii_case(text, "ok"); }

// The checks of a printer named as the target, in the order that decides which error is reported.
Routed check_target(const ConfiguredPrinter& printer, PaperSize job_size) {
  if (!printer.enabled) {
    return fail(PrinterDisabled{fmt::format("Printer '{}' ({}) is disabled", printer.alias, printer.id)});
  }
  // Either sign is enough: a printer flagged online whose status is Offline is reported as
  // offline, not as a hardware fault.
  if (!printer.is_online || printer.status == PrinterState::Offline) {
    return fail(PrinterOffline{fmt::format("Printer '{}' ({}) is offline", printer.alias, printer.id)});
  }
  if (!is_operational(printer)) {
    // The first text other than "ok" is reported, paper before ribbon. If both are "ok", only the
    // status can have made the printer unusable, so its name is given.
    std::string details = !is_ok_text(printer.paper_status)    ? printer.paper_status
                          : !is_ok_text(printer.ribbon_status) ? printer.ribbon_status
                                                               : std::string(model::display_name(printer.status));
    return fail(HardwareFault{printer.alias, std::move(details), printer.status});
  }
  // Checked last, so a size mismatch is only reported for a printer that could print otherwise.
  if (!fits_every_printer(job_size)) {
    const auto code = paper_code(printer);
    if (code != PaperSize::Auto && code != job_size) return mismatch(job_size, Group{&printer});
  }
  return Printers{printer};
}

// Ids must match exactly, aliases and system names regardless of ASCII case. For target "b", a
// printer with id "b" wins over an earlier one with alias "B". Disabled and offline printers are
// found too, so that check_target can say what is wrong with them.
const ConfiguredPrinter* find_target(std::span<const ConfiguredPrinter> printers, std::string_view target) {
  // Whole passes, so an id always beats another printer's alias or system name.
  for (const auto& printer : printers) {
    if (printer.id == target) return &printer;
  }
  for (const auto& printer : printers) {
    if (base::equals_ignore_ascii_case(printer.alias, target)) return &printer;
  }
  for (const auto& printer : printers) {
    if (base::equals_ignore_ascii_case(printer.system_name, target)) return &printer;
  }
  return nullptr;
}

// Looks at the enabled flag only; an offline or faulty default is still returned, for check_target
// to explain.
const ConfiguredPrinter* enabled_default(std::span<const ConfiguredPrinter> printers) {
  const auto found = std::find_if(printers.begin(), printers.end(), [](const ConfiguredPrinter& printer) {
    return printer.enabled && printer.is_default;
  });
  return found != printers.end() ? &*found : nullptr;
}

// The targeted strategy when the upload named no printer: the default printer stands in.
Routed route_to_default(std::span<const ConfiguredPrinter> printers, PaperSize job_size) {
  if (fits_every_printer(job_size)) {
    // Operational or not: an unusable default is reported, no other printer is tried.
    const auto* fallback = enabled_default(printers);
    if (fallback == nullptr) return fail(InvalidTarget{std::string(NoTargetNoDefault)});
    return check_target(*fallback, job_size);
  }

  // For a definite size the default is merely preferred, and other operational printers may take
  // its place.
  const Group ops = operational_of(printers);
  const auto has_code = [](PaperSize code) {
    return [code](const ConfiguredPrinter& printer) { return paper_code(printer) == code; };
  };
  const auto default_with_code = [](PaperSize code) {
    return [code](const ConfiguredPrinter& printer) { return printer.is_default && paper_code(printer) == code; };
  };
  // Matching paper outweighs being the default: a 4x6 job with an Auto default and another printer
  // set to 4x6 goes to the other one, found by the second search. The two Auto searches count only
  // when no operational printer has the exact size.
  for (const auto* chosen :
       {first_of(ops, default_with_code(job_size)), first_of(ops, has_code(job_size)),
        first_of(ops, default_with_code(PaperSize::Auto)), first_of(ops, has_code(PaperSize::Auto))}) {
    if (chosen != nullptr) return Printers{*chosen};
  }
  // Something could print, but nothing with this paper, so all operational printers are listed
  // with their sizes.
  if (!ops.empty()) return mismatch(job_size, ops);

  // Reached only when no printer is operational, so the default can serve just to explain the
  // failure: wrong paper first, else the offline or hardware error from check_target.
  const auto* fallback = enabled_default(printers);
  if (fallback == nullptr) return fail(InvalidTarget{std::string(NoTargetNoDefault)});
  const auto code = paper_code(*fallback);
  if (code != PaperSize::Auto && code != job_size) return mismatch(job_size, Group{fallback});
  return check_target(*fallback, job_size);
}

// A successful result is never empty; round_robin's modulo and least_busy's front() depend on
// that. For a 2x6 job and operational printers A (2x6), B (Auto) and C (4x6), the result is A
// alone; without A it is B; with only C it is a mismatch. The message is used just for the case
// that nothing is operational.
Result<Group, RoutingError> candidates(std::span<const ConfiguredPrinter> printers, PaperSize job_size,
                                       std::string_view no_printer_message) {
  Group ops = operational_of(printers);
  if (ops.empty()) return fail(NoPrintersAvailable{std::string(no_printer_message)});
  if (fits_every_printer(job_size)) return ops;
  // An exact match excludes the printers that accept every size.
  for (const auto wanted : {job_size, PaperSize::Auto}) {
    Group matching;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(matching),
                 [wanted](const auto* printer) { return paper_code(*printer) == wanted; });
    if (!matching.empty()) return matching;
  }
  return mismatch(job_size, ops);
}

Routed round_robin(std::atomic<std::uint64_t>& position, std::span<const ConfiguredPrinter> printers,
                   PaperSize job_size) {
  auto found = candidates(printers, job_size, "No enabled and operational printers available for Round-Robin routing");
  if (!found) return Err{found.error()};  // the position stays where it is
  Group group = std::move(*found);
  // Ordered by id, so the rotation does not depend on the order in which the pool lists its
  // printers.
  std::stable_sort(group.begin(), group.end(), [](const auto* a, const auto* b) { return a->id < b->id; });
  // One atomic read-modify-write: concurrent routings can never take the same position. Wraps at 2^64.
  const std::uint64_t taken = position.fetch_add(1, std::memory_order_seq_cst);
  // With three printers and position 4, 4 % 3 = 1 picks the second id. The one counter serves
  // groups of every size, so jobs of another paper size also move the rotation on.
  return Printers{*group[taken % group.size()]};
}

Routed least_busy(std::span<const ConfiguredPrinter> printers, PaperSize job_size) {
  auto found = candidates(printers, job_size, "No enabled and operational printers available for Least-Busy routing");
  if (!found) return Err{found.error()};
  Group group = std::move(*found);
  // Compared field by field from the left: fewest active jobs, then ready, default, fewest prints
  // and lowest id. The flags are negated because false sorts before true. With equal jobs and
  // readiness, a default with 900 prints beats another printer with 10, since the default flag is
  // compared first. The id settles what is still equal.
  const auto key = [](const ConfiguredPrinter* printer) {
    return std::tuple<std::uint32_t, bool, bool, std::uint64_t, const std::string&>(
        printer->active_jobs, !printer->is_ready, !printer->is_default, printer->total_printed_count.value_or(0),
        printer->id);
  };
  std::stable_sort(group.begin(), group.end(), [&](const auto* a, const auto* b) { return key(a) < key(b); });
  return Printers{*group.front()};
}

// Reaches all candidates, not the whole pool: once one operational printer has the exact size,
// those set to Auto get no copy.
Routed broadcast(std::span<const ConfiguredPrinter> printers, PaperSize job_size) {
  auto found = candidates(printers, job_size, "No enabled and operational printers available for Broadcast routing");
  if (!found) return Err{found.error()};
  return copies_of(*found);
}

// The group must not be empty, because front() is taken when it has no default; each caller checks
// that beforehand. The error text describes the primary only, even if other printers in the group
// are down as well.
Result<const ConfiguredPrinter*, std::string> chain(const Group& group) {
  const auto* primary = first_of(group, [](const ConfiguredPrinter& printer) { return printer.is_default; });
  if (primary == nullptr) primary = group.front();
  // A working primary is taken whatever its load; active jobs matter only among the fallbacks.
  if (is_operational(*primary)) return primary;

  Group fallbacks;
  std::copy_if(group.begin(), group.end(), std::back_inserter(fallbacks),
               [&](const auto* printer) { return printer->id != primary->id && is_operational(*printer); });
  if (fallbacks.empty()) {
    return Err{fmt::format("Primary printer '{}' ({}) is unavailable: status={}, online={}, paper={}, ribbon={}",
                           primary->alias, primary->id, model::display_name(primary->status), primary->is_online,
                           primary->paper_status, primary->ribbon_status)};
  }
  // Load comes before readiness here: an idle fallback that is not ready goes ahead of a ready one
  // with two active jobs.
  const auto key = [](const ConfiguredPrinter* printer) {
    return std::tuple<std::uint32_t, bool, const std::string&>(printer->active_jobs, !printer->is_ready, printer->id);
  };
  std::stable_sort(fallbacks.begin(), fallbacks.end(), [&](const auto* a, const auto* b) { return key(a) < key(b); });
  return fallbacks.front();
}

Routed failover(std::span<const ConfiguredPrinter> printers, PaperSize job_size) {
  if (printers.empty()) return fail(PoolEmpty{});
  // Filters on enabled, not on operational: chain has to see a broken primary in order to replace
  // it or to name it in the error.
  const Group enabled = select(printers, [](const ConfiguredPrinter& printer) { return printer.enabled; });
  if (enabled.empty()) return fail(NoPrintersAvailable{"No enabled printers configured for Failover routing"});

  if (fits_every_printer(job_size)) {
    auto chosen = chain(enabled);
    if (chosen) return Printers{**chosen};
    return fail(FailoverExhausted{chosen.error(), "No operational fallback printers available in pool"});
  }

  const auto with_code = [&](PaperSize code) {
    Group group;
    std::copy_if(enabled.begin(), enabled.end(), std::back_inserter(group),
                 [code](const auto* printer) { return paper_code(*printer) == code; });
    return group;
  };
  const Group exact = with_code(job_size);
  const Group accept_all = with_code(PaperSize::Auto);
  // Says that no enabled printer takes this size at all, whatever its state. If one does but is
  // down, the error below is FailoverExhausted instead.
  if (exact.empty() && accept_all.empty()) return mismatch(job_size, enabled);

  std::optional<std::string> first_error;
  // Each group gets its own primary. For a 4x6 job with A (4x6, offline) and B (Auto, ready,
  // default), the exact group fails on A and the second group yields B, although B is the default.
  for (const Group* group : {&exact, &accept_all}) {
    if (group->empty()) continue;
    auto chosen = chain(*group);
    if (chosen) return Printers{**chosen};
    if (!first_error) first_error = chosen.error();
  }
  // At least one group was not empty and its chain failed, so first_error holds a value here. The
  // exact group's error takes precedence over the Auto group's.
  return fail(FailoverExhausted{std::move(*first_error), fmt::format("No operational fallback printers accepting {}",
                                                                     model::long_label(job_size))});
}

}  // namespace

// Decides for every strategy whether a printer can take a job. Busy and Printing count as usable,
// so a job may be routed to a printer that is still working.
bool is_operational(const ConfiguredPrinter& printer) {
  if (!printer.enabled || !printer.is_online) return false;
  // ASCII lower-casing gives the same answer as full Unicode lower-casing for these words.
  const std::string paper = base::ascii_lower(printer.paper_status);
  // Matches parts of the text: "Paper Out" and "jammed" both rule the printer out, while a text
  // such as "low" does not.
  if (paper.find("out") != std::string::npos || paper.find("jam") != std::string::npos) return false;
  if (base::ascii_lower(printer.ribbon_status).find("out") != std::string::npos) return false;
  return printer.status == PrinterState::Ready || printer.status == PrinterState::Busy ||
         printer.status == PrinterState::Printing;
}

Routed route_print_job(std::atomic<std::uint64_t>& round_robin_position, std::span<const ConfiguredPrinter> printers,
                       model::RoutingStrategy strategy, std::optional<std::string_view> target_printer,
                       PaperSize job_size) {
  // A target with visible text wins over any strategy. One of blanks only is ignored, unless the
  // strategy is Targeted: then route_targeted trims it to nothing and returns the empty-target
  // error, rather than quietly using the default printer.
  if (target_printer) {
    const auto trimmed = base::trim_unicode_whitespace(*target_printer);
    if (!trimmed.empty()) return route_targeted(printers, trimmed, job_size);
    if (strategy == model::RoutingStrategy::Targeted) return route_targeted(printers, *target_printer, job_size);
  }
  switch (strategy) {
    case model::RoutingStrategy::Targeted: return route_to_default(printers, job_size);
    case model::RoutingStrategy::RoundRobin: return round_robin(round_robin_position, printers, job_size);
    case model::RoutingStrategy::LeastBusy: return least_busy(printers, job_size);
    case model::RoutingStrategy::Failover: return failover(printers, job_size);
    case model::RoutingStrategy::Broadcast: return broadcast(printers, job_size);
  }
  // Taken only for a strategy value that none of the cases covers.
  return least_busy(printers, job_size);
}

// Trims for itself, so callers may pass the text as received.
Routed route_targeted(std::span<const ConfiguredPrinter> printers, std::string_view target, PaperSize job_size) {
  const auto trimmed = base::trim_unicode_whitespace(target);
  if (trimmed.empty()) return fail(InvalidTarget{std::string(EmptyTarget)});
  const auto* printer = find_target(printers, trimmed);
  if (printer == nullptr) return fail(PrinterNotFound{fmt::format("No configured printer matching '{}'", trimmed)});
  return check_target(*printer, job_size);
}

Routed select_candidates(std::span<const ConfiguredPrinter> printers, PaperSize job_size,
                         std::string_view no_printer_message) {
  auto found = candidates(printers, job_size, no_printer_message);
  if (!found) return Err{found.error()};
  return copies_of(*found);
}

// Applies no size or enabled filter of its own. A disabled default is still taken as the primary,
// but chain then passes it over because it is not operational.
Result<ConfiguredPrinter, std::string> failover_chain(std::span<const ConfiguredPrinter> group) {
  if (group.empty()) return Err{std::string("No printers in the failover group")};
  auto chosen = chain(all_of(group));
  if (!chosen) return Err{chosen.error()};
  return **chosen;
}

std::string printer_size_labels(std::span<const ConfiguredPrinter> printers) { return size_labels(all_of(printers)); }

}  // namespace tavrin::queue::routing
