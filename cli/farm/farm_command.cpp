/*
 * Adds the two farm commands to the command line and runs them. Submitting checks the render,
 * turns the frames not yet written into array tasks, gathers everything a task needs in a FarmJob,
 * and then either prints the resulting script or hands it to sbatch through a temporary file.
 * Status rebuilds the frame plan from the output patterns alone and sorts the frames. Both rely on
 * frameState to tell what is written, and submitting needs the already parsed command, since it
 * reads back which options were given.
 */
#include "cli/farm/farm_command.h"
#include "cli/farm/command_output.h"

#include "cli/farm/farm_script.h"
#include "cli/farm/slurm_limits.h"
#include "cli/base/frame_pattern.h"
#include "cli/output/output_target.h"
#include "cli/plan/frame_plan.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/render_plan.h"
#include "cli/base/tool_error.h"
#include "cli/plan/written_frames.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace cli {

namespace {

constexpr char SUBMIT_FOOTER[] =
    "Every input and output, the module and the settings are checked here, as\n"
    "'lensmist render' checks them, before anything is submitted. The paths, the\n"
    "module and this lensmist must be on a folder every node of the cluster sees:\n"
    "each task runs in the folder this command runs in. Tasks leave out the frames\n"
    "already written, so submitting again (or a requeued task) renders only what is\n"
    "missing; frames written before by other settings stay, delete them to render\n"
    "them again. Slurm writes each task's messages to slurm-JOB_TASK.out.\n"
    "Exit codes as for 'lensmist render'; 1 also when sbatch cannot run or refuses\n"
    "the job.";

constexpr char STATUS_FOOTER[] =
    "Give the outputs as the render was given them (-o, --focus-map, --contact-sheet): a\n"
    "frame is done when each of its files is there and whole (a PNG through its IEND\n"
    "chunk, an OpenEXR whose chunk table lies inside the file) and its result and focus\n"
    "map have one size; a file cut short, as a crash leaves it, is listed as incomplete\n"
    "and counts as missing. No input is read.\n"
    "Exit codes: 0 every frame is written, 5 some are missing, 2 bad command line.";

// Options of the render that each task sets itself, and those of the farm alone.
const std::set<std::string> NOT_FORWARDED = {"--help",   "--frames",       "--jobs",
                                             "--module", "--chunk",        "--partition",
                                             "--print",  "--skip-existing"};

// The render options given to `submit`, as words for `lensmist render`: each
// named option as --name=value, so that no value is read as an option, then
// the file arguments after "--".
std::vector<std::string> forwardedArguments(const CLI::App &submit) {
    std::vector<std::string> named, files;
    for (const CLI::Option *option : submit.get_options()) {
        // An option that was not given is left out, so the task's own render falls back on its
        // default.
        if (option->count() == 0)
            continue;
        if (!option->nonpositional()) {
            for (const std::string &value : option->results())
                files.push_back(value);
            continue;
        }
        // The first long name is preferred to a short one, so an option declared as "-o,--output"
        // and given x.exr is forwarded as "--output=x.exr". NOT_FORWARDED is looked up in this
        // same dashed form, which is why its entries are long names.
        const std::string name = option->get_lnames().empty() ? "-" + option->get_snames().front()
                                                              : "--" + option->get_lnames().front();
        if (NOT_FORWARDED.count(name))
            continue;
        // An option that holds several values becomes one word per value, in the order given.
        for (const std::string &value : option->results())
            named.push_back(name + "=" + value);
    }
    named.push_back("--");
    named.insert(named.end(), files.begin(), files.end());
    return named;
}

// The chunks that hold a frame not written yet.
std::vector<int> tasksToRun(const std::vector<FrameJob> &jobs, const FrameRange &range, int chunk,
                            std::vector<FrameJob> &written, std::vector<FrameJob> &incomplete) {
    // Several unwritten frames can fall in one chunk, and the set keeps its index once. It also
    // yields the indices in ascending order, which checkArrayFits needs when it takes the last one
    // as the highest.
    std::set<int> tasks;
    for (const FrameJob &job : jobs) {
        // The task index counts chunks from the start of the range: with frames 101-110 and a
        // chunk of 4, frame 107 gives (107 - 101) / 4 = 1, the task for frames 105-108. A job must
        // carry a frame number here, as it is dereferenced unchecked.
        const FrameState state = frameState(job);
        if (state == FrameState::Written)
            written.push_back(job);
        else
            tasks.insert((*job.frame - range.first) / chunk);
        // An incomplete frame has already put its chunk among the tasks above; this list only
        // serves the message to the user.
        if (state == FrameState::Incomplete)
            incomplete.push_back(job);
    }
    return {tasks.begin(), tasks.end()};
}

// The /proc/self/exe link names the running executable by its full path, even when it was started
// by a bare name found on PATH, so a task can start the same file from the script.
std::string thisProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw ToolError(EXIT_FAILURE_OTHER,
                        "cannot find this lensmist's own file for the tasks: " + error.message());
    return self.string();
}

// Keeps a script on disk for as long as the object lives, and deletes it in the destructor.
// Copying is disabled because two owners would both delete the one path.
class TemporaryScript {
public:
    explicit TemporaryScript(const std::string &text) {
        const char *folder = std::getenv("TMPDIR");
        // mkstemp replaces the six X characters in place, so the name has to be a writable string,
        // and it is stored in path_ only once it is final. An empty TMPDIR is treated like an
        // unset one.
        std::string name =
            std::string(folder && *folder ? folder : "/tmp") + "/lensmist-farm-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0)
            throw ToolError(EXIT_FAILURE_OTHER,
                            "cannot write the batch script: " + std::string(std::strerror(errno)));
        path_ = name;
        const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // close stands first in the condition so that it runs even after a short write. The
        // destructor does not run for an object whose constructor throws, so the file is removed
        // here by hand.
        if (close(fd) != 0 || !whole) {
            unlink(path_.c_str());
            throw ToolError(EXIT_FAILURE_OTHER, "cannot write the batch script " + path_);
        }
    }
    ~TemporaryScript() { unlink(path_.c_str()); }
    TemporaryScript(const TemporaryScript &) = delete;
    TemporaryScript &operator=(const TemporaryScript &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Runs `sbatch --parsable SCRIPT` (no shell) and returns the job id it prints;
// sbatch's own messages go to stderr.
std::string submitWithSbatch(const std::string &script) {
    // The file lasts until this function returns or throws. That is long enough, since sbatch
    // takes its own copy of the script when it accepts the job.
    const TemporaryScript file(script);
    const CommandOutput run = runCapturing({"sbatch", "--parsable", file.path()}, false);
    if (run.startError != 0)
        throw ToolError(EXIT_FAILURE_OTHER,
                        std::string("cannot run sbatch: ") + std::strerror(run.startError) +
                            (run.startError == ENOENT ? " (submit from a machine with Slurm's "
                                                        "commands on its PATH)"
                                                      : ""));
    // An exit status of -1 means a signal ended sbatch; the message then leaves out the number.
    if (run.exitStatus != 0)
        throw ToolError(EXIT_FAILURE_OTHER,
                        "sbatch refused the job" +
                            (run.exitStatus > 0 ? " (exit " + std::to_string(run.exitStatus) + ")"
                                                : std::string()) +
                            "; nothing was submitted");
    const std::string &printed = run.printed;
    // --parsable prints "ID" or "ID;CLUSTER".
    const std::string id = printed.substr(0, printed.find_first_of(";\r\n"));
    // The cut turns "4182;alpha" into "4182". Anything other than digits is refused, so unexpected
    // output is never reported as a job id.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
        throw ToolError(EXIT_FAILURE_OTHER,
                        "sbatch did not answer with a job id: \"" + printed + "\"");
    return id;
}

// Slurm takes array indices below its MaxArraySize; a larger array fails
// only at sbatch, with a message that does not say why.
void checkArrayFits(const FarmJob &job) {
    const std::optional<long> limit = askMaxArraySize();
    // When the limit cannot be learned, the decision is left to sbatch. Otherwise the highest
    // index must be below the limit: index 1000 fits a limit of 1001 but not one of 1000.
    if (!limit || job.tasks.empty() || job.tasks.back() < *limit)
        return;
    const long frames = long(job.frames.last) - job.frames.first + 1;
    if (*limit == 0)
        throw ToolError(EXIT_USAGE, "this Slurm takes no job arrays (its MaxArraySize is 0); "
                                    "nothing was submitted");
    // The advice is worked out from the whole range and not from the unwritten frames, because
    // indices count from the range's first frame whatever is already done. The task count in the
    // message rounds up: 2500 frames in chunks of 3 give (2500 + 2) / 3 = 834 tasks.
    const long chunk = smallestChunkFor(frames, *limit);
    throw ToolError(EXIT_USAGE,
                    "the job array would need index " + std::to_string(job.tasks.back()) +
                        ", but this Slurm takes indices up to " + std::to_string(*limit - 1) +
                        " (its MaxArraySize is " + std::to_string(*limit) + "); give --chunk " +
                        std::to_string(chunk) + " or more (" +
                        std::to_string((frames + chunk - 1) / chunk) +
                        " tasks); nothing was submitted");
}

std::string framesText(int count) {
    return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

} // namespace

// The options are bound to the two requests by reference, so both must outlive the parsing. The
// returned commands belong to `app` and are valid only as long as it is.
FarmCommands addFarmCommands(CLI::App &app, FarmSubmitRequest &submitRequest,
                             FarmStatusRequest &statusRequest,
                             const std::function<void(CLI::App &)> &addRenderOptions) {
    CLI::App *farm = app.add_subcommand(
        "farm", "render a frame range on a Slurm cluster, as a job array, and follow it");
    farm->require_subcommand(1);
    farm->footer("'lensmist farm submit --help' tells how the tasks find their frames, cores and "
                 "files.");

    FarmCommands commands;
    commands.submit = farm->add_subcommand(
        "submit", "check a render of --frames, then submit it to Slurm as a job array,\n"
                  "one task per chunk of --chunk frames, and print the job id");
    CLI::App &submit = *commands.submit;
    // This has to come before the lookups of --jobs and --skip-existing below, which reword
    // options that this call adds.
    addRenderOptions(submit);
    submit.add_option("--chunk", submitRequest.chunk, "frames per task")
        ->required()
        ->type_name("K");
    submit
        .add_option("--partition", submitRequest.partition,
                    "the Slurm partition (or partitions, comma-separated) to run in;\n"
                    "default: the cluster's default partition")
        ->type_name("P");
    submit.add_flag("--print", submitRequest.print,
                    "show the batch script instead of submitting it");
    // The lookup gives null when the render has no such option, and the rewording is then skipped.
    // Only the help text changes; the shown default is blanked because, without --jobs, the
    // cluster decides the cores.
    if (CLI::Option *jobs = submit.get_option_no_throw("--jobs"))
        jobs->default_str("")->description(
            "cores each task asks of Slurm (--cpus-per-task) and renders\n"
            "that many frames at once; default: the cluster's default");
    if (CLI::Option *skip = submit.get_option_no_throw("--skip-existing"))
        skip->description("tasks always leave out the frames already written");
    submit.footer(SUBMIT_FOOTER);

    commands.status = farm->add_subcommand(
        "status", "list which frames of a range are written and which are missing");
    commands.status->add_option("--frames", statusRequest.frames, "the frames A-B (or one frame N)")
        ->required()
        ->type_name("A-B");
    commands.status
        ->add_option("-o,--output", statusRequest.outputPattern,
                     "the results' path, with the frame number as #### or %04d")
        ->required()
        ->type_name("PATTERN");
    commands.status
        ->add_option("--focus-map", statusRequest.focusMapPattern,
                     "the focus maps' path, as given to the render")
        ->type_name("PATTERN");
    commands.status
        ->add_option("--contact-sheet", statusRequest.contactSheetPattern,
                     "the contact sheets' path, as given to the render")
        ->type_name("PATTERN");
    commands.status->footer(STATUS_FOOTER);
    return commands;
}

// Every check stands before submitWithSbatch, so a throw or an early return up to that point
// leaves no job in the queue.
int runFarmSubmit(const CLI::App &submit, const FarmSubmitRequest &request, Console &console) {
    const RenderRequest &render = request.render;
    if (!render.frames)
        throw ToolError(EXIT_USAGE, "farm submit needs --frames A-B: the frames to share out "
                                    "among the tasks");
    // tasksToRun divides by the chunk, so zero must be stopped here.
    if (request.chunk < 1)
        throw ToolError(EXIT_USAGE, "--chunk must be 1 or more (frames per task)");
    // The partition goes into an #SBATCH line without quoting, so its characters are checked
    // first. An empty one means the default and must skip the check, which would refuse it.
    if (!request.partition.empty())
        checkPartition(request.partition);

    // As each task will check it: tasks leave out the frames written already.
    RenderRequest checked = render;
    checked.skipExisting = true;
    const std::vector<FrameJob> jobs = checkRender(checked);

    FarmJob job;
    job.frames = parseFrameRange(*render.frames);
    job.chunk = request.chunk;
    std::vector<FrameJob> written, incomplete;
    job.tasks = tasksToRun(jobs, job.frames, job.chunk, written, incomplete);
    const std::string range =
        std::to_string(job.frames.first) + "-" + std::to_string(job.frames.last);
    // Past this point job.tasks holds at least one index.
    if (job.tasks.empty()) {
        console.out("every frame of " + range + " is written already; nothing to submit");
        return EXIT_OK;
    }
    if (!written.empty())
        console.out(describeFrames(written) + (written.size() == 1 ? " is" : " are") +
                    " written already and left alone");
    if (!incomplete.empty())
        console.out(describeFrames(incomplete) + (incomplete.size() == 1 ? " is" : " are") +
                    " incomplete and rendered again");
    // The question is whether the option was given, not what value it holds, so that the render's
    // own default never turns into a request for cores.
    if (submit.count("--jobs"))
        job.coresPerTask = render.jobs;
    job.partition = request.partition;
    job.folder = std::filesystem::current_path().string();
    job.toolPath = thisProgram();
    // The words added below go in at the front because this list already holds "--" and the files
    // after it; a word appended at the end would be read as one more file.
    job.renderArguments = forwardedArguments(submit);
    // The module by its absolute path, so that tasks find the one checked here;
    // the direct engine loads none.
    if (engineOf(render) != "direct")
        job.renderArguments.insert(
            job.renderArguments.begin(),
            "--module=" + std::filesystem::absolute(chooseModule(render.modulePath).path).string());
    // The color space's config from OCIO, named outright: a task's environment
    // may not be the one of the submit.
    const char *ocio = std::getenv("OCIO");
    // OCIO counts only when a color space was asked for and no config path was given. A relative
    // value is resolved here, against the folder of the submit.
    if (!render.image.colorSpace.empty() && render.image.ocioPath.empty() && ocio != nullptr)
        job.renderArguments.insert(job.renderArguments.begin(),
                                   "--ocio=" + std::filesystem::absolute(ocio).string());

    // This runs before the --print branch too, so a script that is only shown has met the same
    // limit, where it is known.
    checkArrayFits(job);
    const std::string script = farmScript(job);
    if (request.print) {
        std::fputs(script.c_str(), stdout);
        return EXIT_OK;
    }
    const std::string id = submitWithSbatch(script);
    const int tasks = static_cast<int>(job.tasks.size());
    // "up to" because the range's last chunk may be short: frames 1-10 in chunks of 4 leave only
    // 9-10 for task 2.
    console.out("submitted job " + id + ": " + std::to_string(tasks) +
                (tasks == 1 ? " task" : " tasks") + " of up to " + framesText(job.chunk) +
                " (array " + arrayIndices(job.tasks) + " of frames " + range + ")");
    return EXIT_OK;
}

int runFarmStatus(const FarmStatusRequest &request, Console &console) {
    // The outputs as the render takes them; no input is read.
    RenderRequest render;
    render.frames = request.frames;
    render.outputPath = request.outputPattern;
    render.focusMapPath = request.focusMapPattern;
    render.contactSheetPath = request.contactSheetPattern;
    // The plan gets only the frames and output patterns set above; the rest of the request keeps
    // its defaults.
    const FramePlan plan(render);
    checkOutputNames(render.outputPath, render.focusMapPath, render.contactSheetPath, true);
    std::vector<int> done, missing, incomplete;
    std::string firstProblem;
    for (FrameJob &job : plan.jobs(SceneDescription{})) {
        job.colorPath.clear();
        job.depthPath.clear();
        std::string why;
        const FrameState state = frameState(job, &why);
        (state == FrameState::Written ? done : missing).push_back(*job.frame);
        // An incomplete frame stands in both lists, so done and missing still add up to all the
        // planned frames. The reason is kept for the first such frame only, as an example in the
        // summary.
        if (state == FrameState::Incomplete) {
            incomplete.push_back(*job.frame);
            if (firstProblem.empty())
                firstProblem = why;
        }
    }
    const FrameRange range = parseFrameRange(request.frames);
    const std::string total = std::to_string(range.last - range.first + 1);
    console.out("done: " + (done.empty() ? "none" : frameRuns(done)) + " (" +
                std::to_string(done.size()) + " of " + total + ")");
    console.out("missing: " + (missing.empty() ? "none" : frameRuns(missing)) + " (" +
                std::to_string(missing.size()) + " of " + total + ")");
    if (!incomplete.empty())
        console.out("incomplete: " + frameRuns(incomplete) + " (counted as missing; " +
                    firstProblem + ")");
    // Incomplete frames are part of `missing`, so they lead to EXIT_OUTPUT as well.
    return missing.empty() ? EXIT_OK : EXIT_OUTPUT;
}

} // namespace cli
