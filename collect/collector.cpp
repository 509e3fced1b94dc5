/*
 * Runs the collector in one of three ways: making the tables, one pass, or pass after pass until
 * it is told to stop. Session owns the connection; both collecting loops take it from there, run a
 * pass, and after a database error drop it, wait and try again. The single pass keeps one tally
 * over its tries and gives up at a deadline, while watching starts a new tally for each try and
 * has no deadline. Both keep their problem states outside the loop, so a file that stays
 * unreadable is not named at each try.
 */
#include "collect/collector.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "collect/backoff.h"
#include "collect/collect_pass.h"
#include "linedb/collect_sql.h"
#include "linedb/pg_connection.h"
#include "linedb/schema.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// With the doubling in Backoff the waits are 500, 1000, 2000, 4000 and 8000 ms, then 15000 each
// time, since 16000 is cut to the longest.
constexpr milliseconds kFirstRetry{500};
constexpr milliseconds kLongestRetry{15000};
constexpr int kConnectTimeoutS = 10;

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Summary(const PassTally& tally) {
    const ImportTally& r = tally.rows;
    std::string text =
        std::to_string(r.rows) + " new rows in " + std::to_string(tally.files.size()) +
        " day files: " + std::to_string(r.stored) + " stored, " + std::to_string(r.metAgain) +
        " met before (" + std::to_string(r.conflicts) + " with other results), " +
        std::to_string(r.skipped) + " that do not parse, " + std::to_string(r.refused) +
        " that could not be stored";
    if (!tally.unreadableFiles.empty()) {
        text += "; " + Count(tally.unreadableFiles.size(), "day file", "day files") +
                " could not be read";
    }
    if (!tally.refusedFiles.empty()) {
        text += "; " + Count(tally.refusedFiles.size(), "day file", "day files") +
                " refused by the database";
    }
    if (!tally.notDayFiles.empty()) {
        text += "; " + Count(tally.notDayFiles.size(), "file", "files") +
                " skipped (no day file the database can hold)";
    }
    if (!tally.unreadableFolders.empty()) {
        text +=
            "; " + Count(tally.unreadableFolders.size(), "folder", "folders") + " cannot be read";
    }
    if (!tally.droppedMonths.empty()) {
        text += "; the attempts of";
        for (const std::string& month : tally.droppedMonths) {
            // The address tells the first month from the others, which works because the loop
            // variable is a reference to the element. Two months read "of 2025-01, 2025-02".
            text += (&month == &tally.droppedMonths.front() ? " " : ", ") + month;
        }
        text += " dropped (--keep-months)";
    }
    return text;
}

// The connection, made when it is needed and dropped after any failure (a transaction
// cut by a failure ends with the connection).
class Session {
  public:
    // The target text is copied, but output is kept as a reference and must outlive the session.
    Session(const std::string& target, const CollectorOutput& output)
        : target(target), output(output) {}

    // connectTimeoutS: how long one try to connect may take.
    PgConnection& Get(int connectTimeoutS = kConnectTimeoutS) {
        if (!db) {
            // Held in a local until PrepareSession has passed: if that throws, the connection is
            // closed and db stays empty, so the next Get begins from the start. The time-out
            // matters only here; a connection that is already open is handed out as it is.
            auto fresh = std::make_unique<PgConnection>(target, connectTimeoutS, "orvalen-collect");
            PrepareSession(*fresh);
            db = std::move(fresh);
            if (away) {
                output.err("orvalen-collect: the database can be reached again");
                away = false;
            }
        }
        return *db;
    }

    // After a failure: the first of an outage, or of a refusal, is named as what it is.
    void Lost(const PgError& error, milliseconds retryIn) {
        db.reset();
        const std::string text = error.Transient() ? std::string("database: ") + error.what()
                                                   : std::string(
                                                         "the database refused the "
                                                         "collector's work: ") +
                                                         error.what();
        // The same error at each retry is said once, while a different text during the outage is
        // said as well, because the cause has changed. lastError outlives a recovery, but away is
        // false by then, so a new outage with the same words is named again.
        if (!away || text != lastError) {
            output.err("orvalen-collect: " + text + "; trying again, first in " +
                       std::to_string(retryIn.count()) + " ms");
            away = true;
            lastError = text;
        }
    }

  private:
    std::string target;
    const CollectorOutput& output;
    std::unique_ptr<PgConnection> db;
    bool away = false;
    std::string lastError;
};

// The pass's last lines: the summary, and what stands in the way of a clean exit.
int EndPass(const PassTally& tally, const CollectorOutput& output) {
    output.out("orvalen-collect: " + Summary(tally));
    if (tally.rows.refused > 0) {
        output.err(
            "orvalen-collect: some rows could not be stored (named above, and in the "
            "table refused_rows)");
    }
    // Clean also looks at conflicts, rows that do not parse and unreadable or skipped files and
    // folders, so the exit code can be 1 without the line above.
    return tally.Clean() ? kExitStored : kExitNotAllStored;
}

int RunOnce(const CollectOptions& options, const StopSignal& stop, const CollectorOutput& output) {
    Session session(options.db, output);
    ProblemStates problems;
    // Shared by all the tries, so the summary also covers rows committed before a failure.
    PassTally tally;
    Backoff backoff(kFirstRetry, kLongestRetry);
    // Tries to reach the database end waitDb after the start, after the connection was
    // lost, or after a failure that followed stored rows. A server that cannot do the
    // same work for now (a disk full, a lock not available) does not begin a new wait,
    // so that a single pass ends by waitDb.
    auto deadline = Clock::now() + options.waitDb;
    bool connected = false;
    std::int64_t rowsAtFailure = 0;
    for (;;) {
        if (stop.Requested()) {
            output.out("orvalen-collect: stopped; " + Summary(tally));
            return kExitInterrupted;
        }
        try {
            // A try to connect ends by the deadline (libpq's shortest time-out is 2 s).
            const auto left =
                std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
            // The seconds left are cut to whole ones and clamped: 29 gives 10, 4.9 gives 4, and
            // zero or less gives 2. The deadline is looked at only after a failure, so --wait-db 0
            // still makes one try.
            PgConnection& db = session.Get(
                static_cast<int>(std::clamp<long long>(left.count(), 2, kConnectTimeoutS)));
            // Set after Get has returned, so the handler can tell a failure during the pass from a
            // failure to connect.
            connected = true;
            RunPass({db, options.folders, problems, [&] { return stop.Requested(); }, output.err,
                     options.keepMonths},
                    tally);
            break;
        } catch (const SchemaNotReady& e) {
            // Waiting does not bring the tables, which a separate run with --init-db makes, so
            // this ends at once whatever is left of the wait.
            output.err("orvalen-collect: " + std::string(e.what()));
            return kExitNoDatabase;
        } catch (const PgError& e) {
            if (!e.Transient()) {
                // The same statements would be refused again: no use waiting.
                output.err("orvalen-collect: the database refused the collector's work: " +
                           std::string(e.what()));
                return kExitNoDatabase;
            }
            // Say the first try stores 500 rows and then meets a full disk: 500 differs from 0, so
            // the wait begins anew. If the next try connects and fails with the count still at
            // 500, the deadline stays where it is and the waits go on growing.
            if (connected && (e.Disconnected() || tally.rows.rows != rowsAtFailure)) {
                deadline = Clock::now() + options.waitDb;
                backoff.Reset();
            }
            connected = false;
            rowsAtFailure = tally.rows.rows;
            const milliseconds wait = backoff.Next();
            session.Lost(e, wait);
            // Gives up now when the next try would start after the deadline: with 3 s left and a
            // wait of 4 s there is no point in sleeping first.
            if (Clock::now() + wait > deadline) {
                output.err(std::string("orvalen-collect: ") +
                           (e.Disconnected() ? "the database cannot be reached: "
                                             : "the database could not do the collector's "
                                               "work in time: ") +
                           e.what());
                return kExitNoDatabase;
            }
            // A pass that failed midway is made again: what it committed is not read
            // again.
            stop.WaitFor(wait);
        }
    }
    // RunPass also returns normally when it was stopped between two files, so leaving the loop
    // does not mean that the pass was complete.
    if (stop.Requested()) {
        output.out("orvalen-collect: stopped; " + Summary(tally));
        return kExitInterrupted;
    }
    return EndPass(tally, output);
}

int RunWatch(const CollectOptions& options, const StopSignal& stop, const CollectorOutput& output) {
    Session session(options.db, output);
    ProblemStates problems;
    // Keeps the retry waits from outgrowing the time between passes: --watch 2 gives a longest
    // wait of 2000 ms, --watch 60 gives 15000. For --watch 0.1 the inner max lifts it to 500, so
    // the longest is not below the first. options.watch must be set, which RunCollector makes sure
    // of.
    Backoff backoff(kFirstRetry, std::min(kLongestRetry, std::max(kFirstRetry, *options.watch)));
    // Once false it stays false, whatever later passes do. It chooses the last line printed; the
    // exit code does not depend on it.
    bool clean = true;
    for (;;) {
        PassTally tally;
        try {
            PgConnection& db = session.Get();
            RunPass({db, options.folders, problems, [&] { return stop.Requested(); }, output.err,
                     options.keepMonths},
                    tally);
            // Reset after a whole pass and not after connecting, so a server that accepts
            // connections but fails the work is still asked less and less often.
            backoff.Reset();
        } catch (const SchemaNotReady& e) {
            output.err("orvalen-collect: " + std::string(e.what()));
            return kExitNoDatabase;
        } catch (const PgError& e) {
            // Also a refusal is tried again: the database's owner may mend the grants
            // while the service runs.
            const milliseconds wait = backoff.Next();
            session.Lost(e, wait);
            // Said now because the next try starts with an empty tally, and these rows, already
            // committed, would appear in no summary.
            if (tally.rows.rows > 0) {
                output.out("orvalen-collect: " + Summary(tally));
            }
            clean = clean && tally.Clean();
            if (stop.WaitFor(wait)) {
                break;
            }
            continue;
        }
        // A pass that found nothing new stays silent; otherwise a short interval would fill the
        // output with empty summaries.
        if (tally.rows.rows > 0 || !tally.droppedMonths.empty()) {
            output.out("orvalen-collect: " + Summary(tally));
        }
        clean = clean && tally.Clean();
        // Asked before the wait because a stop may have cut the pass short; WaitFor then covers a
        // stop that comes during the pause.
        if (stop.Requested() || stop.WaitFor(*options.watch)) {
            break;
        }
    }
    output.out(clean ? "orvalen-collect: stopped"
                     : "orvalen-collect: stopped (passes met rows or files that were not stored)");
    return kExitInterrupted;
}

int RunInitDb(const CollectOptions& options, const CollectorOutput& output) {
    try {
        // One try without retries: each failure is named once and ends in kExitNoDatabase.
        PgConnection db(options.initDb, kConnectTimeoutS, "orvalen-collect");
        // found is the version met before the call: 0 reads as "tables made", the current version
        // as "kept", another one as "upgraded".
        const int found = InitSchema(db, {options.collectorRole, options.readerRole});
        const std::string version = std::to_string(collect_sql::kSchemaVersion);
        output.out(std::string("orvalen-collect: ") +
                   (found == 0
                        ? "tables made"
                        : "tables of version " + std::to_string(found) +
                              (found == collect_sql::kSchemaVersion ? " kept" : " upgraded")) +
                   " (version " + version + "); role " + options.collectorRole +
                   " may store (SELECT, INSERT, UPDATE, TEMP), role " + options.readerRole +
                   " may read (SELECT)");
        return kExitStored;
    } catch (const SchemaNotReady& e) {
        output.err("orvalen-collect: " + std::string(e.what()));
    } catch (const PgError& e) {
        // Disconnected is asked before Transient because a lost connection can be both, and the
        // more exact words should win.
        output.err(std::string("orvalen-collect: ") +
                   (e.Disconnected() ? "the database cannot be reached: "
                    : e.Transient()  ? "the database could not make the tables now: "
                                     : "the database refused to make the tables: ") +
                   e.what());
    }
    return kExitNoDatabase;
}

}  // namespace

int RunCollector(const CollectOptions& options, const StopSignal& stop,
                 const CollectorOutput& output) {
    // An empty text means that --init-db was not given, since the command line refuses the option
    // with an empty value. Making the tables comes first, so a watch interval set beside it has no
    // effect.
    if (!options.initDb.empty()) {
        return RunInitDb(options, output);
    }
    return options.watch ? RunWatch(options, stop, output) : RunOnce(options, stop, output);
}
