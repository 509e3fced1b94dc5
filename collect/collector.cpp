#include "collect/collector.h"

#include <algorithm>
#include <memory>

#include "collect/backoff.h"
#include "collect/collect_pass.h"
#include "collect/pg_connection.h"
#include "collect/schema.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstRetry{500};
constexpr milliseconds kLongestRetry{15000};
constexpr int kConnectTimeoutS = 10;

std::string Summary(const PassTally& tally) {
    const ImportTally& r = tally.rows;
    std::string text = std::to_string(r.rows) + " new rows in " + std::to_string(tally.files) +
                       " day files: " + std::to_string(r.stored) + " stored, " +
                       std::to_string(r.metAgain) + " met before (" + std::to_string(r.conflicts) +
                       " with other results), " + std::to_string(r.skipped) + " that do not parse";
    if (tally.unreadableFolders > 0) {
        text += "; " + std::to_string(tally.unreadableFolders) + " folders cannot be read";
    }
    return text;
}

// The connection, made when it is needed and dropped after any failure (a transaction
// cut by a failure ends with the connection).
class Session {
  public:
    Session(const std::string& target, const CollectorOutput& output)
        : target(target), output(output) {}

    // connectTimeoutS: how long one try to connect may take.
    PgConnection& Get(int connectTimeoutS = kConnectTimeoutS) {
        if (!db) {
            auto fresh = std::make_unique<PgConnection>(target, connectTimeoutS, "orvalen-collect");
            PrepareSchema(*fresh);
            db = std::move(fresh);
            if (away) {
                output.err("orvalen-collect: the database can be reached again");
                away = false;
            }
        }
        return *db;
    }

    // After a failure: the first of an outage is named.
    void Lost(const PgError& error, milliseconds retryIn) {
        db.reset();
        if (!away) {
            output.err("orvalen-collect: database: " + std::string(error.what()) +
                       "; trying again, first in " + std::to_string(retryIn.count()) + " ms");
            away = true;
        }
    }

  private:
    std::string target;
    const CollectorOutput& output;
    std::unique_ptr<PgConnection> db;
    bool away = false;
};

int RunOnce(const CollectOptions& options, const StopSignal& stop, const CollectorOutput& output) {
    Session session(options.db, output);
    FolderStates folders;
    PassTally tally;
    Backoff backoff(kFirstRetry, kLongestRetry);
    // Tries to reach the database end waitDb after the start, or after the connection
    // was lost.
    auto deadline = Clock::now() + options.waitDb;
    bool connected = false;
    for (;;) {
        if (stop.Requested()) {
            output.out("orvalen-collect: stopped; " + Summary(tally));
            return kExitInterrupted;
        }
        try {
            // A try to connect ends by the deadline (libpq's shortest time-out is 2 s).
            const auto left =
                std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
            PgConnection& db = session.Get(
                static_cast<int>(std::clamp<long long>(left.count(), 2, kConnectTimeoutS)));
            connected = true;
            RunPass({db, options.folders, folders, [&] { return stop.Requested(); }, output.err},
                    tally);
            break;
        } catch (const SchemaTooNew& e) {
            output.err("orvalen-collect: " + std::string(e.what()));
            return kExitNoDatabase;
        } catch (const PgError& e) {
            if (connected) {
                connected = false;
                deadline = Clock::now() + options.waitDb;
                backoff.Reset();
            }
            const milliseconds wait = backoff.Next();
            session.Lost(e, wait);
            if (Clock::now() + wait > deadline) {
                output.err("orvalen-collect: the database cannot be reached: " +
                           std::string(e.what()));
                return kExitNoDatabase;
            }
            // A pass that failed midway is made again: what it committed is not read
            // again.
            stop.WaitFor(wait);
        }
    }
    if (stop.Requested()) {
        output.out("orvalen-collect: stopped; " + Summary(tally));
        return kExitInterrupted;
    }
    output.out("orvalen-collect: " + Summary(tally));
    return tally.Clean() ? kExitStored : kExitNotAllStored;
}

int RunWatch(const CollectOptions& options, const StopSignal& stop, const CollectorOutput& output) {
    Session session(options.db, output);
    FolderStates folders;
    Backoff backoff(kFirstRetry, std::min(kLongestRetry, std::max(kFirstRetry, *options.watch)));
    bool clean = true;
    for (;;) {
        PassTally tally;
        try {
            PgConnection& db = session.Get();
            RunPass({db, options.folders, folders, [&] { return stop.Requested(); }, output.err},
                    tally);
            backoff.Reset();
        } catch (const SchemaTooNew& e) {
            output.err("orvalen-collect: " + std::string(e.what()));
            return kExitNoDatabase;
        } catch (const PgError& e) {
            const milliseconds wait = backoff.Next();
            session.Lost(e, wait);
            if (tally.rows.rows > 0) {
                output.out("orvalen-collect: " + Summary(tally));
            }
            clean = clean && tally.Clean();
            if (stop.WaitFor(wait)) {
                break;
            }
            continue;
        }
        if (tally.rows.rows > 0) {
            output.out("orvalen-collect: " + Summary(tally));
        }
        clean = clean && tally.Clean();
        if (stop.Requested() || stop.WaitFor(*options.watch)) {
            break;
        }
    }
    output.out(clean ? "orvalen-collect: stopped"
                     : "orvalen-collect: stopped (passes met rows that were not stored)");
    return kExitInterrupted;
}

}  // namespace

int RunCollector(const CollectOptions& options, const StopSignal& stop,
                 const CollectorOutput& output) {
    return options.watch ? RunWatch(options, stop, output) : RunOnce(options, stop, output);
}
