/*
 * Renders a batch of frames on several workers and reports the outcome once, at the end. runRender
 * prepares the jobs and builds the workers on its own thread, then each worker takes job indexes
 * from one atomic counter until none are left or a stop is asked for. A job passes through the
 * memory budget, its worker's render and the commits object, which also tells workers when to
 * stop. Warnings, times and the final error are worked out after the workers have ended, so their
 * per-frame and per-worker results are read without locks.
 */
#include "cli/render/render_command.h"

#include "cli/engine/built_in_settings.h"
#include "cli/scene/focus_probe.h"
#include "cli/scene/focus_points.h"
#include "cli/output/frame_commits.h"
#include "cli/base/frame_pattern.h"
#include "cli/plan/frame_plan.h"
#include "harness/host_error.h"
#include "harness/module_file.h"
#include "harness/settings_file.h"
#include "cli/plan/input_files.h"
#include "cli/base/interrupt.h"
#include "cli/plan/module_choice.h"
#include "cli/output/output_target.h"
#include "cli/plan/run_warnings.h"
#include "cli/plan/settings_override.h"
#include "cli/plan/settings_reading.h"
#include "cli/base/tool_error.h"
#include "cli/base/work_pool.h"
#include "cli/plan/written_frames.h"
#include "cli/render/frame_memory.h"

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <csignal>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

namespace cli {

namespace {

// Frames stopped by a signal, with what stopped each.
class StoppedFrames {
public:
    // Several workers may call this at once, hence the lock; emplace keeps the first reason if an
    // index comes twice.
    void record(size_t index, const std::string &why) {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_.emplace(index, why);
    }
    std::map<size_t, std::string> all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

private:
    mutable std::mutex mutex_;
    std::map<size_t, std::string> stopped_;
};

std::string frameList(const std::vector<std::string> &labels) {
    std::string list;
    for (size_t i = 0; i < labels.size(); ++i) {
        // The last label is joined by "and": three give "a, b and c", two give "a and b".
        if (i > 0)
            list += i + 1 == labels.size() ? " and " : ", ";
        list += labels[i];
    }
    return list;
}

// "2 of 12 frames were written (frame 1 to frame 2)"
std::string writtenSummary(const std::vector<FrameJob> &jobs, size_t written) {
    std::string text =
        std::to_string(written) + " of " + std::to_string(jobs.size()) + " frames were written";
    // The written frames are taken to be the first ones in `jobs`, so jobs[0] and jobs[written -
    // 1] name the span. With none written, or a single job, no span is added.
    if (written == 1 && jobs.size() > 1)
        text += " (" + jobs[0].label + ")";
    else if (written > 1)
        text += " (" + jobs[0].label + " to " + jobs[written - 1].label + ")";
    return text;
}

std::string interruptMessage(const std::vector<FrameJob> &jobs, size_t written,
                             const std::map<size_t, std::string> &stopped,
                             const std::vector<size_t> &dropped,
                             const std::optional<ToolError> &failure) {
    const int signal = interruptSignal();
    std::string message = std::string(signal == SIGINT ? "interrupted (Ctrl-C)" : "terminated") +
                          ": " + writtenSummary(jobs, written);
    // A single frame needs no list: what stopped it, or else the failure, is enough.
    if (jobs.size() == 1) {
        if (!stopped.empty())
            message += "; " + stopped.begin()->second;
        else if (failure)
            message += "; " + std::string(failure->what());
        return message;
    }
    // Keyed by index, so stopped and held-back frames merge in frame order; an index found in both
    // keeps its stopped text.
    std::map<size_t, std::string> inFlight;
    for (const auto &[index, why] : stopped)
        inFlight.emplace(index, jobs[index].label + " (" + why + ")");
    for (size_t index : dropped)
        inFlight.emplace(index,
                         jobs[index].label + " (finished, but held back for an earlier frame)");
    std::vector<std::string> items;
    for (const auto &entry : inFlight)
        items.push_back(entry.second);
    if (!items.empty())
        message += "; in flight and not written: " + frameList(items);
    // A failure that carries the interrupt's own code would only repeat how the message starts.
    if (failure && failure->code() != EXIT_INTERRUPTED)
        message += "; " + std::string(failure->what());
    return message;
}

// Leaves out the frames whose every output is there and whole, and says which
// they were; frames with an output cut short are rendered again.
void skipWrittenFrames(std::vector<FrameJob> &jobs, bool quiet, Console &console) {
    std::vector<FrameJob> missing;
    std::vector<FrameJob> written;
    std::vector<FrameJob> incomplete;
    std::string firstProblem;
    for (FrameJob &job : jobs) {
        std::string why;
        const FrameState state = frameState(job, &why);
        if (state == FrameState::Incomplete) {
            // Copied, because the job is moved away below; an incomplete frame ends up both here
            // and in `missing`, which is what gets it rendered again.
            incomplete.push_back(job);
            if (firstProblem.empty())
                firstProblem = why;
        }
        (state == FrameState::Written ? written : missing).push_back(std::move(job));
    }
    if (!quiet && !written.empty())
        console.out(describeFrames(written) + (written.size() == 1 ? " is" : " are") +
                    " written already, left alone");
    if (!incomplete.empty())
        console.warning(describeFrames(incomplete) + (incomplete.size() == 1 ? " is" : " are") +
                        " incomplete (" + firstProblem + "), rendered again");
    jobs = std::move(missing);
}

} // namespace

// Returns normally only when there was nothing to do, or when no interrupt was requested and no
// frame failed. Otherwise it throws a ToolError, after the workers have ended and the warnings for
// written frames are shown.
RenderReport runRender(const RenderRequest &request, Console &console, bool showProgress) {
    const auto started = std::chrono::steady_clock::now();
    PreparedRender prepared = prepareRender(request);
    const SceneDescription &scene = prepared.scene;
    const harness::FilterSettings &settings = prepared.settings;
    const OutputTargets &targets = prepared.targets;
    const std::vector<std::string> &settingsFileWarnings = prepared.settingsFileWarnings;
    // Has to come before the counts and indexes below, which all refer to the jobs that are left.
    if (request.skipExisting)
        skipWrittenFrames(prepared.jobs, request.quiet, console);
    const std::vector<FrameJob> &jobs = prepared.jobs;
    // An empty list must leave here, since workers.front() further down needs at least one worker.
    if (jobs.empty())
        return RenderReport{};

    RenderReport report;
    report.framesPlanned = jobs.size();
    report.workers =
        static_cast<int>(std::min<size_t>(static_cast<size_t>(request.jobs), jobs.size()));
    // The direct engine: every frame's steps are parts of the work pool, and
    // so are the workers, so a thread whose frames are done helps the others;
    // -j counts every thread. The module: the jobs left over by the frames
    // split each frame into bands of the module's pass, and the pool's helpers
    // are the jobs the frames leave for decoding and encoding.
    const bool direct = !prepared.module;
    keepFrameMemory();
    // With 8 jobs and 3 frames, the module engine gets 3 workers, 5 helpers and 8 / 3 = 2 bands a
    // frame; the direct engine gets 3 workers, 7 helpers and a parallel count of 8.
    setWorkHelpers(direct ? request.jobs - 1 : std::max(0, request.jobs - report.workers));
    EngineSetup engine;
    engine.module = prepared.module ? &prepared.module->file() : nullptr;
    engine.parallel =
        direct ? request.jobs : std::max(1, request.jobs / std::max(report.workers, 1));
    setFramesPlanned(static_cast<int>(jobs.size()));

    // Every handler activation happens here, on this thread, before any worker runs.
    std::vector<std::unique_ptr<RenderWorker>> workers;
    try {
        for (int i = 0; i < report.workers; ++i) {
            workers.push_back(std::make_unique<RenderWorker>(engine, scene, settings,
                                                             request.depthChannel, targets));
            workers.back()->setImageConventions(prepared.conventions);
            workers.back()->setNotes(
                [&console](const std::string &note) { console.note("lensmist: note: " + note); });
        }
    } catch (const harness::HostError &error) {
        throw ToolError(EXIT_MODULE, error.what());
    }

    // The focus of every frame, by the module's own rules, for the warnings.
    const harness::FilterSettings &held = workers.front()->heldSettings();
    FocusProbe probe(scene);
    RunWarnings warnings;
    for (const std::string &warning : settingsFileWarnings)
        warnings.note(warning, std::nullopt);
    for (const std::string &warning : focusNameWarnings(held, scene, probe))
        warnings.note(warning, std::nullopt);
    // One entry per job in job order, so focus[index] belongs to jobs[index] when the warnings are
    // made.
    std::vector<FrameFocus> focus;
    for (const FrameJob &job : jobs)
        focus.push_back(probe.focusAt(held, job.startTime, job.endTime));
    // Sized up front so that each worker writes only its own frame's entry, without a lock; a
    // frame that yields no summary stays empty.
    std::vector<std::optional<DepthSummary>> depths(jobs.size());

    // With the image on standard output, the list of files written goes to stderr.
    const bool imageOnStandardOutput = request.outputPath == STANDARD_OUTPUT;
    ProgressBar progress(console, static_cast<int>(jobs.size()), report.workers, showProgress);
    // The result's line says which engine made it.
    const std::string engineNote =
        workers.empty() ? std::string() : " (" + workers.front()->engineText() + ")";
    FrameCommits commits(jobs.size(), [&](size_t, const std::vector<std::string> &paths) {
        if (request.quiet)
            return;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (paths[i] == STANDARD_OUTPUT)
                continue;
            // The engine is named on a frame's first path only, not on each of its outputs.
            const std::string line = "wrote " + paths[i] + (i == 0 ? engineNote : std::string());
            if (imageOnStandardOutput)
                console.note(line);
            else
                console.out(line);
        }
    });
    StoppedFrames stopped;
    std::atomic<size_t> nextJob{0};
    // One entry per worker, so timing needs no lock.
    std::vector<PhaseTimes> times(workers.size());
    FrameMemory memory(memoryForFrames());
    std::atomic<uint64_t> knownFrameBytes{0}; // of the last frame read

    // Runs on each worker with its own slot. `break` ends the worker's loop, `continue` goes on to
    // the next frame. Failures are handed to `commits` instead of leaving the lambda, because an
    // exception that escapes a std::thread ends the process.
    auto work = [&](int slot) {
        // The atomic increment gives each index to one worker. The counter runs past jobs.size(),
        // as each worker that empties the list takes one index too many.
        for (size_t index; (index = nextJob++) < jobs.size();) {
            if (index + 1 == jobs.size() && jobs.size() > 1)
                stopKeepingFrameMemory();
            if (commits.shouldStop(index) || interruptRequested())
                break;
            const std::function<bool()> shouldStop = [&] {
                return commits.shouldStop(index) || interruptRequested();
            };
            // Lives for one pass of the loop, so its destructor returns the bytes on every way
            // out: break, continue or exception. While `bytes` is 0 it returns nothing.
            struct Held {
                FrameMemory &memory;
                uint64_t bytes = 0;
                ~Held() { memory.give(bytes); }
            } held{memory};
            // Zero until some frame's passes have been read; frames started before that take their
            // memory in the callback below.
            if (const uint64_t expected = knownFrameBytes.load()) {
                if (!memory.take(expected, shouldStop))
                    break;
                held.bytes = expected;
            }
            // Set again for each frame because it captures this pass's `held` and `shouldStop` by
            // reference.
            workers[slot]->setBeforePass([&](uint64_t pixels) {
                // A 1920 x 1080 frame counts as 2073600 * 32 = 66355200 bytes, about 63 MiB.
                const uint64_t bytes = pixels * FRAME_BYTES_PER_PIXEL;
                knownFrameBytes = bytes;
                // A frame that took the estimate keeps it even if its own size differs. Waiting
                // for more while holding some could leave frames waiting for each other.
                if (held.bytes != 0)
                    return true;
                if (!memory.take(bytes, shouldStop))
                    return false;
                held.bytes = bytes;
                return true;
            });
            try {
                workers[slot]->render(jobs[index], slot, progress, shouldStop, times[slot]);
                depths[index] = workers[slot]->depthSummary();
                commits.finished(index, workers[slot]->takeOutputs());
                setFramesWritten(static_cast<int>(commits.committed()));
                continue;
            } catch (const FrameStopped &stop) {
                // A frame can also stop because another one failed, so only stops under an
                // interrupt are recorded. With several frames just the place is kept, as
                // interruptMessage adds the label.
                if (interruptRequested())
                    stopped.record(index, jobs.size() == 1 ? stop.what() : stop.where());
                commits.failed(index, stop);
            } catch (const ToolError &error) {
                commits.failed(index, error);
            } catch (const harness::HostError &error) {
                commits.failed(index, ToolError(EXIT_MODULE, error.what()));
            } catch (const std::bad_alloc &) {
                // Caught ahead of std::exception, its base class, so that the message says plainly
                // what ran out.
                commits.failed(index,
                               ToolError(EXIT_FAILURE_OTHER,
                                         "out of memory while rendering " + jobs[index].label));
            } catch (const std::exception &error) {
                commits.failed(
                    index, ToolError(EXIT_FAILURE_OTHER, jobs[index].label + ": " + error.what()));
            }
            // Reached only after a failure: the outputs are taken from the worker and dropped, so
            // they do not mix with its next frame's.
            static_cast<void>(workers[slot]->takeOutputs());
        }
    };
    if (workers.size() == 1) {
        work(0);
    } else if (direct) {
        runParts(workers.size(), [&](size_t slot) { work(static_cast<int>(slot)); });
    } else {
        std::vector<std::thread> threads;
        for (int slot = 0; slot < report.workers; ++slot)
            threads.emplace_back(work, slot);
        // All threads must be joined before the locals that `work` captures by reference go away.
        for (std::thread &thread : threads)
            thread.join();
    }
    // The helpers' kept memory goes back now, on each of them at once, rather
    // than at the exit on one thread: the benchmark's 48 frames end 10 ms sooner.
    endWorkHelpers();
    progress.finish();

    // Read after the workers have ended, so the count is final; the loops below use it as the end
    // of the written indexes.
    report.framesWritten = commits.committed();

    // Shown once, after the frames, for those that were written (in frame
    // order): an input that fails is reported without them.
    if (report.framesWritten > 0) {
        std::set<std::string> notes;
        for (size_t index = 0; index < report.framesWritten; ++index)
            if (depths[index] && !depths[index]->note.empty() &&
                notes.insert(depths[index]->note).second)
                console.note("lensmist: note: " + depths[index]->note);
        for (size_t index = 0; index < report.framesWritten; ++index)
            if (depths[index])
                noteFrameWarnings(warnings, held, focus[index], *depths[index], jobs[index].frame);
        for (const std::string &line : warnings.lines())
            console.warning(line);
    }
    // Summed over the workers, so a phase can exceed the wall time: two workers decoding for 3 s
    // each give 6 s.
    for (const PhaseTimes &t : times) {
        report.times.decode += t.decode;
        report.times.pass += t.pass;
        report.times.encode += t.encode;
    }
    report.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::optional<ToolError> failure = commits.failure();
    // Tested before the failure, because frames stopped by the interrupt are also handed to
    // `commits` as failures.
    if (interruptRequested()) {
        const int signal = interruptSignal();
        // The shell's convention for a signal: SIGINT, 2, gives exit code 130 and SIGTERM, 15,
        // gives 143.
        throw ToolError(static_cast<ExitCode>(128 + signal),
                        interruptMessage(jobs, report.framesWritten, stopped.all(),
                                         commits.dropped(), failure));
    }
    if (failure) {
        // Without a frame range the error stands as it is; with one, the message adds which frame
        // failed and how many were written.
        if (!request.frames)
            throw *failure;
        const size_t failed = commits.failedFrame().value_or(0);
        throw ToolError(failure->code(), jobs[failed].label + " failed: " + failure->what() + "; " +
                                             writtenSummary(jobs, report.framesWritten));
    }
    return report;
}

} // namespace cli
