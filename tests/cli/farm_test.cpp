// Frame ranges on a cluster: the batch script's tasks together write the
// frames of one render, whatever the file names hold; renders resume where
// they stopped; sbatch gets the script only after every check has passed.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace cli_testing {
namespace {

// The pattern needs exactly one int conversion, such as %04d, where the tool itself takes ####.
// The whole path is the format string, so a percent sign in a folder name would be read as a
// conversion too. A result past 1023 characters is cut.
std::string numbered(const std::string &pattern, int frame) {
    char text[1024];
    std::snprintf(text, sizeof text, pattern.c_str(), frame);
    return text;
}

// The sample sequence with the render options of the farm tests.
std::vector<std::string> sequenceRender(const std::string &command, const std::string &output,
                                        const std::string &frames) {
    std::vector<std::string> words;
    // "farm" stands for two words, the command and its submit action; another command is passed as
    // it is. The options that follow are the same either way, so a render and a submit built with
    // equal arguments describe the same frames.
    if (command == "farm")
        words = {"farm", "submit"};
    else
        words = {command};
    const std::vector<std::string> rest = sampleSequenceOptions(output, frames);
    words.insert(words.end(), rest.begin(), rest.end());
    return words;
}

std::vector<std::string> plus(std::vector<std::string> words,
                              const std::vector<std::string> &more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// `words` with `option` set to `value` (replaced when given already), or
// without it when `value` is "!".
std::vector<std::string> withOption(std::vector<std::string> words, const std::string &option,
                                    const std::string &value) {
    // The first match is taken to be followed by its value: removal erases two words and
    // replacement writes to the next one, so the option must not be the last word. `words` is a
    // copy, which leaves the caller's list as it was.
    const auto at = std::find(words.begin(), words.end(), option);
    if (value == "!") {
        if (at != words.end())
            words.erase(at, at + 2);
    } else if (at != words.end()) {
        *(at + 1) = value;
    } else {
        // Inserting may move the vector's storage and invalidate `at`, which is not used after
        // this.
        words.insert(words.end(), {option, value});
    }
    return words;
}

// Tells a file left alone from one written again with the same bytes: a replacement by rename
// brings another inode, a rewrite in place another modification time. Comparing contents could not
// show the difference.
struct FileIdentity {
    ino_t inode = 0;
    long long modified = 0;
    bool operator==(const FileIdentity &other) const {
        return inode == other.inode && modified == other.modified;
    }
};

FileIdentity identityOf(const std::string &path) {
    // Zeroed so that a failed stat still returns a defined value. The failed expectation has
    // marked the test by then, so two missing files comparing equal cannot make it pass.
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {info.st_ino,
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

// Runs `script` with sh from `start`, with `environment` added, as a Slurm
// task would; returns its exit status and leaves what it said in `log`.
int runTaskFrom(const std::string &script, const std::map<std::string, std::string> &environment,
                const std::string &log, const std::string &start) {
    // Single quotes hand a value such as $(touch pwned) to the script as plain text, so this outer
    // shell expands nothing in it. Values and `start` must therefore hold no single quote;
    // `script` and `log` stand unquoted and need paths without spaces or shell characters. When cd
    // fails the script does not run and the status is not 0.
    std::string command = "cd '" + start + "' &&";
    for (const auto &[name, value] : environment)
        command += " " + name + "='" + value + "'";
    command += " sh " + script + " >" + log + " 2>&1";
    const int status = std::system(command.c_str());
    // A shell ended by a signal gives -1, which is no exit status, so it cannot pass for an
    // expected one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files named `pwned` or `pwned2` anywhere under `folder`: what a shell
// word that ran as a command would have made.
std::vector<std::string> injectionMarkersUnder(const std::string &folder) {
    // Whole file names are compared, so the hostile folder, whose longer name contains both words,
    // is not counted. The walk has no fixed order, which does not matter while callers compare the
    // result with an empty list.
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "pwned" || name == "pwned2")
            found.push_back(entry.path().string());
    }
    return found;
}

// Each test works in a folder of its own, submits from it (the folder the
// script's tasks go to) and starts its tasks from a folder inside it, so that
// whatever a test leaves, even a marker of a failed injection check, goes
// with it. The folder holds an sbatch that records how it was called and a
// copy of the script it was given, then answers as `sbatch --parsable` does;
// put first on PATH while the fixture lives.
class FarmTest : public ::testing::Test {
protected:
    // The order matters: bin() must exist before setSbatch writes into it, and the old PATH must
    // be copied into a string before setenv, which may invalidate the pointer from getenv.
    // Relative paths in a test body resolve against folder_ from the last line on.
    void SetUp() override {
        std::filesystem::create_directory(bin());
        std::filesystem::create_directory(taskStart());
        setSbatch("echo 4242\n");
        const char *path = std::getenv("PATH");
        oldPath_ = path ? path : "/usr/bin:/bin";
        setenv("PATH", (bin() + ":" + oldPath_).c_str(), 1);
        oldFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
    }
    // Runs before the members are destroyed, so the process has left folder_ by the time folder_
    // goes away.
    void TearDown() override {
        std::filesystem::current_path(oldFolder_);
        setenv("PATH", oldPath_.c_str(), 1);
    }

    // The fake writes its arguments one to a line, then copies its second argument, the script
    // path that follows --parsable, because the tool deletes that file afterwards. `answer` is
    // shell text run last, so its final command sets the exit status. Calling this again replaces
    // the answer for later submits.
    void setSbatch(const std::string &answer) {
        writeFileText(bin() + "/sbatch", "#!/bin/sh\n"
                                         "printf '%s\\n' \"$@\" > '" +
                                             folder_.file("sbatch-arguments") +
                                             "'\n"
                                             "cp \"$2\" '" +
                                             folder_.file("submitted.sh") + "'\n" + answer);
        // Without the execute bit the PATH search would not run this file.
        chmod((bin() + "/sbatch").c_str(), 0755);
    }

    int runTask(const std::string &script, const std::map<std::string, std::string> &environment,
                const std::string &log) const {
        return runTaskFrom(script, environment, log, taskStart());
    }

    std::string bin() const { return folder_.file("bin"); }
    std::string taskStart() const { return folder_.file("task-start"); }
    // The record outlives the call that made it, so a test that asks about a later submit must
    // remove sbatch-arguments first.
    bool sbatchRan() const { return fileExists(folder_.file("sbatch-arguments")); }

    TempFolder folder_;
    std::string oldPath_;
    std::filesystem::path oldFolder_;
};

// Renders 1-12 once in a single process as the reference, then runs the printed script once per
// array index and compares the results byte by byte.
TEST_F(FarmTest, TheTasksOfTheScriptTogetherWriteTheFramesOfOneRender) {
    // Quotes, $(...), backticks, a newline and spaces in the folder name: the
    // script must hand them to the render as they are.
    const std::string hostile = folder_.file("shot 1 'a' \"b\" $(touch pwned) `touch pwned2`\nend");
    std::filesystem::create_directory(hostile);
    std::filesystem::create_directory(folder_.file("serial"));

    // One thread here against two in the tasks: the later comparison also requires that the thread
    // count leaves the written bytes unchanged.
    const ToolResult serial = runTool(plus(
        sequenceRender("render", folder_.file("serial/f.####.png"), "1-12"), {"-j", "1", "-q"}));
    ASSERT_EQ(serial.exitCode, 0) << serial.err;

    // The scene file relative to this folder: every task runs where submit ran.
    const std::string relativeScene =
        std::filesystem::relative(samplesPath("sequence/scene.json")).string();
    // Twelve frames in chunks of 5 make three tasks, 1-5, 6-10 and 11-12, hence the array 0-2
    // expected below.
    std::vector<std::string> submit = plus(sequenceRender("farm", hostile + "/f.####.png", "1-12"),
                                           {"--chunk", "5", "--print", "-j", "2"});
    // The path is relative to folder_, the current folder since SetUp, while the tasks start in
    // task-start. It resolves only if the script first returns to the folder of the submit.
    submit = withOption(submit, "--scene", relativeScene);
    const ToolResult printed = runTool(submit);
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // --print puts the script on standard output in place of submitting it.
    EXPECT_FALSE(sbatchRan());
    EXPECT_NE(printed.out.find("#SBATCH --array=0-2\n"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("#SBATCH --cpus-per-task=2\n"), std::string::npos) << printed.out;
    const std::string script = folder_.file("task.sh");
    writeFileText(script, printed.out);

    for (int task = 0; task < 3; ++task) {
        SCOPED_TRACE(task);
        const std::string log = folder_.file("task" + std::to_string(task) + ".log");
        EXPECT_EQ(
            runTask(script,
                    {{"SLURM_ARRAY_TASK_ID", std::to_string(task)}, {"SLURM_CPUS_PER_TASK", "2"}},
                    log),
            0)
            << readFileText(log);
    }
    for (int frame = 1; frame <= 12; ++frame) {
        SCOPED_TRACE(frame);
        const std::string expected =
            readFileText(numbered(folder_.file("serial/f.%04d.png"), frame));
        // An empty reference would let an equally empty task output pass the comparison.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(readFileText(numbered(hostile + "/f.%04d.png", frame)), expected);
    }
    // Exactly twelve entries: a leftover temporary file or a frame outside 1-12 would raise the
    // count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(hostile),
                            std::filesystem::directory_iterator()),
              12);
    // The search covers the submit folder, the tasks' start folder and the output folder, since
    // all of them lie inside folder_.
    EXPECT_EQ(injectionMarkersUnder(folder_.path()), std::vector<std::string>{});
}

struct ChunkCase {
    const char *frames;
    int chunk;
    // The outer index is the SLURM_ARRAY_TASK_ID given to the script, counted from 0.
    std::vector<std::vector<int>> taskFrames; // by task number
};

// One task run alone, into a folder of its own, writes exactly its chunk:
// chunks that overlapped by a frame, or left one out, would go unseen when
// every task writes into the same folder.
TEST_F(FarmTest, EachTaskAloneWritesExactlyTheFramesOfItsChunk) {
    // The first case ends in a short chunk. The second shows that chunks count from the first
    // frame of the range: 2-7 by 2 starts with 2 and 3, not with a chunk aligned to frame 1. The
    // third has a chunk larger than its single frame.
    const std::vector<ChunkCase> cases = {
        {"1-12", 5, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12}}},
        {"2-7", 2, {{2, 3}, {4, 5}, {6, 7}}},
        {"9", 4, {{9}}},
    };
    for (const ChunkCase &c : cases) {
        for (size_t task = 0; task < c.taskFrames.size(); ++task) {
            SCOPED_TRACE(std::string(c.frames) + " task " + std::to_string(task));
            // Made anew for each task, so its entries are the work of that task alone. The output
            // path is part of the script, which is why the script is printed again each time.
            TempFolder out;
            const ToolResult printed = runTool(
                plus(sequenceRender("farm", out.file("f.####.png"), c.frames),
                     {"--chunk", std::to_string(c.chunk), "--print", "--engine", "direct"}));
            ASSERT_EQ(printed.exitCode, 0) << printed.err;
            const std::string script = folder_.file("task.sh");
            writeFileText(script, printed.out);
            const std::string log = folder_.file("task.log");
            // SLURM_CPUS_PER_TASK is not set here, unlike in the test above, so the script has to
            // work without being handed it.
            ASSERT_EQ(runTask(script, {{"SLURM_ARRAY_TASK_ID", std::to_string(task)}}, log), 0)
                << readFileText(log);
            std::vector<std::string> expected;
            for (const int frame : c.taskFrames[task])
                expected.push_back(numbered("f.%04d.png", frame));
            // Whole vectors are compared, so an extra file fails as surely as a missing one. The
            // zero-padded names sort in the same order as the frame numbers.
            EXPECT_EQ(out.entries(), expected);
        }
    }
}

// Checks the script text for --module and then runs it. Chunk 2 over frames 1-2 gives a single
// task, so index 0 must produce both files.
TEST_F(FarmTest, DirectEngineTasksLoadNoModule) {
    const ToolResult printed =
        runTool(plus(sequenceRender("farm", folder_.file("f.####.png"), "1-2"),
                     {"--chunk", "2", "--print", "--engine", "direct"}));
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(printed.out.find("--module"), std::string::npos) << printed.out;
    const std::string script = folder_.file("task.sh");
    writeFileText(script, printed.out);
    const std::string log = folder_.file("task.log");
    EXPECT_EQ(runTask(script, {{"SLURM_ARRAY_TASK_ID", "0"}}, log), 0) << readFileText(log);
    EXPECT_TRUE(fileExists(folder_.file("f.0001.png")));
    EXPECT_TRUE(fileExists(folder_.file("f.0002.png")));
}

TEST_F(FarmTest, AScriptRunOutsideSlurmRefusesToGuessItsFrames) {
    const ToolResult printed = runTool(plus(
        sequenceRender("farm", folder_.file("f.####.png"), "1-4"), {"--chunk", "2", "--print"}));
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    const std::string script = folder_.file("task.sh");
    writeFileText(script, printed.out);
    // With chunk 2 over 1-4 the valid indices are 0 and 1. "1a" begins with a valid number, "1 +
    // 1" would give 2 if it reached shell arithmetic, and the $(...) text would leave a marker if
    // it were expanded. Each must stop with exit 2.
    for (const std::string taskId : {"", "1a", "$(touch pwned)", "1 + 1"}) {
        SCOPED_TRACE(taskId);
        const std::string log = folder_.file("task.log");
        EXPECT_EQ(runTask(script, {{"SLURM_ARRAY_TASK_ID", taskId}}, log), 2);
        EXPECT_NE(readFileText(log).find("SLURM_ARRAY_TASK_ID is not a task number"),
                  std::string::npos);
    }
    EXPECT_EQ(injectionMarkersUnder(folder_.path()), std::vector<std::string>{});
    // Refusal has to come before the render: a task that fell back to index 0 would have written
    // this frame.
    EXPECT_FALSE(fileExists(folder_.file("f.0001.png")));
}

// Each frame has two outputs here, the picture and the focus map, and counts as written when both
// are present. Losing either one brings the frame back.
TEST_F(FarmTest, SkipExistingRendersOnlyTheFramesWithAnOutputMissing) {
    const std::vector<std::string> render =
        plus(sequenceRender("render", folder_.file("f.####.png"), "1-4"),
             {"--focus-map", folder_.file("m.####.png")});
    const ToolResult first = runTool(render);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Read before the file is removed, to check that the frame rendered on resuming has the same
    // bytes.
    const std::string frame2 = readFileText(folder_.file("f.0002.png"));
    std::remove(folder_.file("f.0002.png").c_str());
    // Frame 2 now lacks its picture and frame 3 its map, which leaves 1 and 4 complete.
    std::remove(folder_.file("m.0003.png").c_str());
    const FileIdentity kept1 = identityOf(folder_.file("f.0001.png"));
    const FileIdentity kept4 = identityOf(folder_.file("m.0004.png"));

    const ToolResult resumed = runTool(plus(render, {"--skip-existing"}));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("frames 1, 4 are written already, left alone"), std::string::npos)
        << resumed.out;
    // A frame left alone must not be reported as written.
    EXPECT_EQ(resumed.out.find("f.0001.png"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("wrote " + folder_.file("f.0002.png")), std::string::npos);
    EXPECT_NE(resumed.out.find("wrote " + folder_.file("m.0003.png")), std::string::npos);
    EXPECT_EQ(readFileText(folder_.file("f.0002.png")), frame2);
    // Identity is compared, not content, because rendering the frame again would give equal bytes
    // and hide the extra work.
    EXPECT_TRUE(identityOf(folder_.file("f.0001.png")) == kept1);
    EXPECT_TRUE(identityOf(folder_.file("m.0004.png")) == kept4);

    // A finished frame made read-only is left alone, so it needs no --force;
    // one still to be written does.
    chmod(folder_.file("f.0001.png").c_str(), 0444);
    const ToolResult again = runTool(plus(render, {"--skip-existing"}));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "frames 1-4 are written already, left alone\n");
    // Frame 1 is incomplete again, so its read-only picture would have to be rewritten and the run
    // ends with exit 5.
    std::remove(folder_.file("m.0001.png").c_str());
    const ToolResult readOnly = runTool(plus(render, {"--skip-existing"}));
    EXPECT_EQ(readOnly.exitCode, 5);
    EXPECT_NE(readOnly.err.find("f.0001.png is read-only"), std::string::npos) << readOnly.err;

    // "-" is standard output, never a frame written already, whatever the folder holds.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(folder_.path());
    // A file really called "-" in the current folder: if the tool looked the output up as a path,
    // it would take the frame as present and print no picture.
    writeFileText("-", "not an image");
    const ToolResult still = runTool(
        {"render", samplesPath("sequence/color.0001.png"), samplesPath("sequence/depth.0001.exr"),
         "--scene", samplesPath("sequence/scene.json"), "-o", "-", "--skip-existing"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(still.exitCode, 0) << still.err;
    // rfind from position 0 can match only at the start, so this asks whether standard output
    // begins with the first four bytes of the PNG signature.
    EXPECT_EQ(still.out.rfind("\x89PNG", 0), 0u);
}

// Twelve frames by 3 give chunks 0 to 3. The same submit is repeated as frames appear on disk, and
// each time the array must list just the chunks that still have work.
TEST_F(FarmTest, SubmitHandsOnlyTheChunksWithMissingFramesToSbatch) {
    const std::vector<std::string> submit =
        plus(sequenceRender("farm", folder_.file("f.####.png"), "1-12"),
             {"--chunk", "3", "-j", "2", "--partition", "gpu,debug_2"});
    const ToolResult first = runTool(submit);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("submitted job 4242: 4 tasks"), std::string::npos) << first.out;
    const std::string arguments = readFileText(folder_.file("sbatch-arguments"));
    ASSERT_EQ(arguments.rfind("--parsable\n", 0), 0u) << arguments;
    // The record reads "--parsable", a newline, the script path and a newline. The first line
    // takes 11 characters, and 12 off the size also drops the last newline, leaving the path. A
    // further argument to sbatch would break this.
    EXPECT_FALSE(fileExists(arguments.substr(11, arguments.size() - 12)))
        << "the temporary script is removed once sbatch has it";
    const std::string script = readFileText(folder_.file("submitted.sh"));
    for (const char *line : {"#SBATCH --array=0-3\n", "#SBATCH --cpus-per-task=2\n",
                             "#SBATCH --partition=gpu,debug_2\n"})
        EXPECT_NE(script.find(line), std::string::npos) << line << script;

    // Frames 1-3 (chunk 0) and 7-9 (chunk 2) written: chunks 1 and 3 remain.
    const ToolResult some =
        runTool(plus(sequenceRender("render", folder_.file("f.####.png"), "7-9"), {"-q"}));
    ASSERT_EQ(some.exitCode, 0) << some.err;
    ASSERT_EQ(
        runTool(plus(sequenceRender("render", folder_.file("f.####.png"), "1-3"), {"-q"})).exitCode,
        0);
    std::remove(folder_.file("sbatch-arguments").c_str());
    const ToolResult second = runTool(submit);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("frames 1-3, 7-9 are written already and left alone"),
              std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("2 tasks"), std::string::npos) << second.out;
    // Chunks keep their numbers when others drop out: 4-6 is still chunk 1 and 10-12 still chunk
    // 3. Renumbering them to 0-1 would make the tasks render frames 1-6.
    EXPECT_NE(readFileText(folder_.file("submitted.sh")).find("#SBATCH --array=1,3\n"),
              std::string::npos);

    ASSERT_EQ(runTool(plus(sequenceRender("render", folder_.file("f.####.png"), "1-12"),
                           {"-q", "--skip-existing"}))
                  .exitCode,
              0);
    // The second submit left its record; without removing it the last check would see that call.
    std::remove(folder_.file("sbatch-arguments").c_str());
    const ToolResult none = runTool(submit);
    // Having nothing left to do counts as success, not as an error.
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_NE(none.out.find("every frame of 1-12 is written already; nothing to submit"),
              std::string::npos)
        << none.out;
    EXPECT_FALSE(sbatchRan());
}

// One request with something wrong in it. `options` go through withOption, so the value "!" takes
// an option away, and `message` is a part of the expected error text, not the whole.
struct BadSubmit {
    const char *what;
    std::vector<std::pair<std::string, std::string>> options; // set on a good submit
    int exitCode;
    const char *message;
};

TEST_F(FarmTest, ABadRequestFailsBeforeSbatchRuns) {
    // The exit code tells the kind of failure: 2 for words given wrongly, 3 for an input frame
    // that does not exist, 4 for the module, 5 for the output folder. In "gpu," the comma leaves
    // an empty second name, and 10-13 runs one frame past the inputs.
    const std::vector<BadSubmit> cases = {
        {"no --frames", {{"--frames", "!"}}, 2, "farm submit needs --frames A-B"},
        {"no --chunk", {{"--chunk", "!"}}, 2, "--chunk is required"},
        {"chunk of 0", {{"--chunk", "0"}}, 2, "--chunk must be 1 or more"},
        {"partition with a space",
         {{"--partition", "a b"}},
         2,
         "--partition \"a b\": a partition name holds"},
        {"partition with a command", {{"--partition", "x;rm"}}, 2, "--partition \"x;rm\""},
        {"empty partition name", {{"--partition", "gpu,"}}, 2, "expected a partition name"},
        {"negative blur", {{"--blur", "-1"}}, 2, "--blur: \"-1\": it needs 0 or more"},
        {"unknown option", {{"--blurr", "2"}}, 2, "--blurr"},
        {"frames past the sequence", {{"--frames", "10-13"}}, 3, "color.0013.png does not exist"},
        {"bad module", {{"--module", "/nonexistent/module.so"}}, 4, "/nonexistent/module.so"},
        {"output folder missing",
         {{"-o", "/nonexistent/f.####.png"}},
         5,
         "the folder /nonexistent for /nonexistent/f.0001.png does not exist"},
    };
    for (const BadSubmit &bad : cases) {
        SCOPED_TRACE(bad.what);
        // Starts from a complete submit each time, so the change applied next is the sole reason
        // to fail.
        std::vector<std::string> words =
            plus(sequenceRender("farm", folder_.file("f.####.png"), "1-12"), {"--chunk", "3"});
        for (const auto &[option, value] : bad.options)
            words = withOption(words, option, value);
        const ToolResult run = runTool(words);
        EXPECT_EQ(run.exitCode, bad.exitCode) << run.err;
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
        // The record is not removed between cases: once a case reached sbatch, the ones after it
        // would fail here too.
        EXPECT_FALSE(sbatchRan());
    }
}

// Three ways to get no job: sbatch exits with an error, exits with 0 but prints no job id, or
// cannot be started. Each must end in exit 1 with its own message.
TEST_F(FarmTest, ASbatchThatFailsOrIsMissingIsReportedAsNothingSubmitted) {
    const std::vector<std::string> submit =
        plus(sequenceRender("farm", folder_.file("f.####.png"), "1-6"), {"--chunk", "3"});
    setSbatch("echo 'sbatch: error: invalid partition specified' >&2\nexit 1\n");
    const ToolResult refused = runTool(submit);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("sbatch: error: invalid partition specified"), std::string::npos);
    EXPECT_NE(refused.err.find("sbatch refused the job (exit 1); nothing was submitted"),
              std::string::npos)
        << refused.err;

    setSbatch("echo 'Submitted batch job'\n");
    const ToolResult garbled = runTool(submit);
    EXPECT_EQ(garbled.exitCode, 1);
    EXPECT_NE(garbled.err.find("sbatch did not answer with a job id"), std::string::npos)
        << garbled.err;

    // PATH is replaced as a whole, not just stripped of bin(), so an sbatch installed on the
    // machine is not found either. It is put back before the checks.
    setenv("PATH", folder_.file("empty").c_str(), 1);
    const ToolResult missing = runTool(submit);
    setenv("PATH", (bin() + ":" + oldPath_).c_str(), 1);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot run sbatch: No such file or directory"), std::string::npos)
        << missing.err;
}

// `written` lists the frames put on disk, which may reach outside `frames`. `out` is the complete
// standard output, compared exactly.
struct StatusCase {
    std::vector<int> written;
    const char *frames;
    int exitCode;
    const char *out;
};

TEST_F(FarmTest, StatusListsTheFramesDoneAndMissing) {
    // Exit 5 means that something in the range is missing, 0 that it is complete. In the second
    // case frame 5 exists but lies outside 1-3, so it is neither listed nor counted: 3 of 3.
    const std::vector<StatusCase> cases = {
        {{1, 2, 3, 5}, "1-6", 5, "done: 1-3, 5 (4 of 6)\nmissing: 4, 6 (2 of 6)\n"},
        {{1, 2, 3, 5}, "1-3", 0, "done: 1-3 (3 of 3)\nmissing: none (0 of 3)\n"},
        {{}, "8", 5, "done: none (0 of 1)\nmissing: 8 (1 of 1)\n"},
        {{10, 12}, "9-12", 5, "done: 10, 12 (2 of 4)\nmissing: 9, 11 (2 of 4)\n"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.frames);
        TempFolder outputs;
        // Status is given no scene or input pictures here, so a tiny 4 by 3 picture is enough to
        // count as a written frame.
        const SyntheticFrame frame = makeFrame(4, 3, [](int, int) { return 1.0f; });
        for (const int number : c.written)
            writeColorPng(numbered(outputs.file("f.%04d.png"), number), frame);
        const ToolResult run =
            runTool({"farm", "status", "--frames", c.frames, "-o", outputs.file("f.####.png")});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
    // A folder in a frame's place is not a written frame.
    std::filesystem::create_directory(folder_.file("f.0001.png"));
    const ToolResult folder =
        runTool({"farm", "status", "--frames", "1", "-o", folder_.file("f.####.png")});
    EXPECT_EQ(folder.exitCode, 5);

    // Without #### the three frames would share one file name, so the pattern is refused with exit
    // 2 and not reported as missing frames.
    const ToolResult noNumber =
        runTool({"farm", "status", "--frames", "1-3", "-o", folder_.file("f.png")});
    EXPECT_EQ(noNumber.exitCode, 2);
    EXPECT_NE(noNumber.err.find("needs a frame number"), std::string::npos) << noNumber.err;
    const ToolResult badRange =
        runTool({"farm", "status", "--frames", "5-2", "-o", folder_.file("f.####.png")});
    EXPECT_EQ(badRange.exitCode, 2);
    EXPECT_NE(badRange.err.find("--frames \"5-2\""), std::string::npos) << badRange.err;
}

// What a crash leaves: a frame cut short, or of no length at all, counts as
// missing for status, --skip-existing and submit alike, named as incomplete,
// and is rendered again; status takes every output the render writes.
TEST_F(FarmTest, AFrameCutShortIsIncompleteAndRenderedAgain) {
    const std::vector<std::string> render =
        plus(sequenceRender("render", folder_.file("f.####.png"), "1-6"),
             {"--focus-map", folder_.file("m.####.png"), "-q"});
    ASSERT_EQ(runTool(render).exitCode, 0);
    const std::string frame5 = readFileText(folder_.file("f.0005.png"));
    // truncate lengthens a shorter file with zero bytes, so the cut to 1000 below is a real one
    // only if the picture is larger than that.
    ASSERT_GT(frame5.size(), 1000u);
    // From here each frame from 3 on has its own defect: 3 has no map, 4 an empty picture, 5 a cut
    // picture, 6 a map of the wrong size. Frames 1 and 2 stay whole.
    std::remove(folder_.file("m.0003.png").c_str());
    writeFileText(folder_.file("f.0004.png"), "");
    ASSERT_EQ(truncate(folder_.file("f.0005.png").c_str(), 1000), 0);
    // A whole picture of another size is no frame of this render either.
    const SyntheticFrame small = makeFrame(4, 3, [](int, int) { return 1.0f; });
    writeColorPng(folder_.file("m.0006.png"), small);

    const std::vector<std::string> status{"farm", "status", "--frames",
                                          "1-6",  "-o",     folder_.file("f.####.png")};
    const ToolResult resultsOnly = runTool(status);
    EXPECT_EQ(resultsOnly.exitCode, 5);
    // Only the pictures are named in this call, so the defects of the maps of 3 and 6 do not show:
    // 4 and 5 are missing. The text before "incomplete" is compared exactly, the rest by its
    // beginning.
    EXPECT_EQ(resultsOnly.out.substr(0, resultsOnly.out.find("incomplete")),
              "done: 1-3, 6 (4 of 6)\nmissing: 4-5 (2 of 6)\n");
    EXPECT_NE(resultsOnly.out.find("incomplete: 4-5 (counted as missing; " +
                                   folder_.file("f.0004.png") + ": it is empty)"),
              std::string::npos)
        << resultsOnly.out;
    const ToolResult everything =
        runTool(plus(status, {"--focus-map", folder_.file("m.####.png")}));
    EXPECT_EQ(everything.exitCode, 5);
    // With the maps named as well, 3 is missing but not incomplete, as its map is absent and not
    // damaged; 4-6 are both.
    EXPECT_NE(everything.out.find("done: 1-2 (2 of 6)\nmissing: 3-6 (4 of 6)\nincomplete: 4-6"),
              std::string::npos)
        << everything.out;

    std::remove(folder_.file("sbatch-arguments").c_str());
    const ToolResult submitted =
        runTool(plus(sequenceRender("farm", folder_.file("f.####.png"), "1-6"),
                     {"--focus-map", folder_.file("m.####.png"), "--chunk", "1"}));
    ASSERT_EQ(submitted.exitCode, 0) << submitted.err;
    EXPECT_NE(submitted.out.find("frames 4-6 are incomplete and rendered again"), std::string::npos)
        << submitted.out;
    // With chunk 1 the index is the frame number less one, so frames 3-6 become 2-5.
    EXPECT_NE(readFileText(folder_.file("submitted.sh")).find("#SBATCH --array=2-5\n"),
              std::string::npos);

    const ToolResult resumed = runTool(plus(render, {"--skip-existing"}));
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    // The render was given -q, yet this notice must still appear, on standard error.
    EXPECT_NE(resumed.err.find("frames 4-6 are incomplete (" + folder_.file("f.0004.png") +
                               ": it is empty), rendered again"),
              std::string::npos)
        << resumed.err;
    // The picture cut to 1000 bytes is back to exactly what the first render wrote.
    EXPECT_EQ(readFileText(folder_.file("f.0005.png")), frame5);
    const ToolResult after = runTool(plus(status, {"--focus-map", folder_.file("m.####.png")}));
    EXPECT_EQ(after.exitCode, 0) << after.out;
    EXPECT_EQ(after.out, "done: 1-6 (6 of 6)\nmissing: none (0 of 6)\n");
}

// Slurm's MaxArraySize, asked of scontrol, is checked before sbatch runs, and
// the message names the smallest --chunk that fits.
TEST_F(FarmTest, AnArrayBeyondSlurmsMaxArraySizeIsRefusedBeforeSubmitting) {
    // Puts an scontrol beside the fake sbatch in bin(), which comes first on PATH. Each call
    // replaces the one before.
    const auto setScontrol = [&](const std::string &body) {
        writeFileText(bin() + "/scontrol", "#!/bin/sh\n" + body);
        chmod((bin() + "/scontrol").c_str(), 0755);
    };
    // Answers `show config` and fails on other arguments, so the limit is found only if the tool
    // asks in just this way. The lines around MaxArraySize make it pick the right one.
    setScontrol("[ \"$*\" = 'show config' ] || exit 1\n"
                "echo 'Configuration data as of 2026-01-01T00:00:00'\n"
                "echo 'MaxArraySize            = 5'\n"
                "echo 'MaxJobCount             = 10000'\n");
    const std::vector<std::string> submit =
        sequenceRender("farm", folder_.file("f.####.png"), "1-12");
    // Chunk 1 over twelve frames needs indices 0-11, while a MaxArraySize of 5 allows 0-4. Chunk 2
    // would still need index 5; chunk 3 makes four tasks, 0-3, and is the smallest that fits.
    const ToolResult refused = runTool(plus(submit, {"--chunk", "1"}));
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("the job array would need index 11, but this Slurm takes indices "
                               "up to 4 (its MaxArraySize is 5); give --chunk 3 or more (4 tasks)"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(sbatchRan());
    const ToolResult fits = runTool(plus(submit, {"--chunk", "3"}));
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    EXPECT_TRUE(sbatchRan());

    // The highest index counts, not how many tasks are left.
    ASSERT_EQ(runTool(plus(sequenceRender("render", folder_.file("f.####.png"), "1-11"), {"-q"}))
                  .exitCode,
              0);
    // Frame 12 alone is left, a single task, but it keeps index 11 and that is above 4.
    const ToolResult lastOnly = runTool(plus(submit, {"--chunk", "1"}));
    EXPECT_EQ(lastOnly.exitCode, 2) << lastOnly.err;

    setScontrol("echo 'MaxArraySize = 0'\n");
    // Chunk 12 needs just index 0, and even that is too much when the size is 0.
    const ToolResult noArrays = runTool(plus(submit, {"--chunk", "12"}));
    EXPECT_EQ(noArrays.exitCode, 2);
    EXPECT_NE(noArrays.err.find("this Slurm takes no job arrays"), std::string::npos);

    // An scontrol that cannot tell leaves the decision to sbatch.
    setScontrol("exit 1\n");
    // The submit with chunk 3 got through and left its record, which would satisfy the last check
    // by itself.
    std::remove(folder_.file("sbatch-arguments").c_str());
    // The same index 11 that was refused above now goes through, since no limit is known.
    EXPECT_EQ(runTool(plus(submit, {"--chunk", "1"})).exitCode, 0);
    EXPECT_TRUE(sbatchRan());
}

} // namespace
} // namespace cli_testing
