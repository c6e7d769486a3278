#!/usr/bin/env python3
"""`lensmist farm` against a real Slurm.

Starts munged, slurmctld and slurmd on this machine as a one-node cluster whose
configuration, state, sockets and logs live in a temporary folder, then:
  - submits the 12-frame sample sequence in chunks of 3 and compares every frame
    byte for byte with a `lensmist render -j 1` of the same frames;
  - cancels a task in the middle of a frame, checks that it left no partial file
    and that a second submission renders only the frames still missing;
  - checks that a bad option fails before anything reaches Slurm;
  - checks that an array beyond the cluster's MaxArraySize (set small here) is
    refused before submitting, naming the smallest --chunk that fits.
Every daemon it started is stopped by its process id at the end, and the
temporary folder removed, pass or fail (or SIGTERM); LENSMIST_KEEP_TEST_FILES=1
keeps the folder.

Exit codes: 0 passed, 1 failed, 77 skipped because Slurm cannot start here
(the reason is printed).
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
NEEDED_COMMANDS = ["munged", "slurmctld", "slurmd", "sbatch", "squeue", "scancel", "scontrol",
                   "sinfo"]
NODE_CPUS = 3  # the machine is shared: at most three cores for the whole cluster
MAX_ARRAY_SIZE = 5  # array indices 0-4: 12 frames need chunks of 3 or more


class Failure(Exception):
    pass


def say(text):
    print(text, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def why_slurm_cannot_start():
    if os.geteuid() != 0:
        return "this test runs slurmd, which needs root (it runs as uid %d)" % os.geteuid()
    missing = [c for c in NEEDED_COMMANDS if shutil.which(c) is None]
    if missing:
        return "missing commands: %s (install the slurm-wlm and munge packages)" % ", ".join(missing)
    return None


class Cluster:
    """munged, slurmctld and slurmd for one node, all in `root`."""

    def __init__(self, root):
        self.root = root
        self.pid_files = []  # in start order
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("SLURM_")}
        self.env["SLURM_CONF"] = os.path.join(root, "slurm.conf")
        self.node = socket.gethostname().split(".")[0]

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def start(self):
        for folder in ("munge", "state", "spool", "log"):
            os.makedirs(self.path(folder), mode=0o700)
        key = self.path("munge", "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
            f.write(os.urandom(1024))
        socket_path = self.path("munge", "munge.socket")
        self.daemon("munged", ["munged", "--force", "--socket=" + socket_path,
                               "--key-file=" + key,
                               "--pid-file=" + self.path("munge", "munged.pid"),
                               "--log-file=" + self.path("log", "munged.log"),
                               "--seed-file=" + self.path("munge", "munged.seed")],
                    self.path("munge", "munged.pid"))
        with open(self.env["SLURM_CONF"], "w") as conf:
            conf.write(self.configuration(socket_path))
        self.daemon("slurmctld", ["slurmctld", "-f", self.env["SLURM_CONF"]],
                    self.path("slurmctld.pid"))
        self.daemon("slurmd", ["slurmd", "-f", self.env["SLURM_CONF"], "-N", self.node],
                    self.path("slurmd.pid"))
        deadline = time.time() + 60
        state = ""
        while time.time() < deadline:
            state = self.run(["sinfo", "-h", "-n", self.node, "-o", "%T"], check=False).stdout.strip()
            if state == "idle":
                return
            time.sleep(0.5)
        raise Failure("the node did not come up (sinfo says %r)\n%s" % (state, self.logs()))

    def configuration(self, socket_path):
        return "\n".join([
            "ClusterName=lensmisttest",
            "SlurmctldHost=%s(127.0.0.1)" % self.node,
            "SlurmctldPort=%d" % free_port(),
            "SlurmdPort=%d" % free_port(),
            "AuthType=auth/munge",
            "CredType=cred/munge",
            "AuthInfo=socket=" + socket_path,
            "SlurmUser=root",
            "SlurmdUser=root",
            "StateSaveLocation=" + self.path("state"),
            "SlurmdSpoolDir=" + self.path("spool"),
            "SlurmctldPidFile=" + self.path("slurmctld.pid"),
            "SlurmdPidFile=" + self.path("slurmd.pid"),
            "SlurmctldLogFile=" + self.path("log", "slurmctld.log"),
            "SlurmdLogFile=" + self.path("log", "slurmd.log"),
            "ProctrackType=proctrack/pgid",
            "TaskPlugin=task/none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "SchedulerType=sched/builtin",
            "MpiDefault=none",
            "SwitchType=switch/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "ReturnToService=2",
            "SlurmdParameters=config_overrides",
            "KillWait=10",
            "InactiveLimit=0",
            "MinJobAge=600",
            "MaxArraySize=%d" % MAX_ARRAY_SIZE,
            "NodeName=%s NodeAddr=127.0.0.1 CPUs=%d State=UNKNOWN" % (self.node, NODE_CPUS),
            "PartitionName=render Nodes=%s Default=YES MaxTime=INFINITE State=UP" % self.node,
            "",
        ])

    def daemon(self, name, command, pid_file):
        # Known before it starts, so that one that writes its pid late is still stopped.
        self.pid_files.append((name, pid_file))
        result = subprocess.run(command, env=self.env, capture_output=True, text=True)
        deadline = time.time() + 20
        while not os.path.exists(pid_file) and time.time() < deadline:
            time.sleep(0.1)
        if result.returncode != 0 or not os.path.exists(pid_file):
            raise Failure("%s did not start (exit %d): %s\n%s" % (
                name, result.returncode, result.stderr.strip(), self.logs()))

    def run(self, command, check=True, cwd=None):
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, cwd=cwd)
        if check and result.returncode != 0:
            raise Failure("%s failed (exit %d): %s" % (" ".join(command), result.returncode,
                                                       result.stderr.strip()))
        return result

    def job_ids(self):
        out = self.run(["scontrol", "-o", "show", "jobs"], check=False).stdout
        return sorted(set(re.findall(r"^JobId=(\d+)", out, re.M)))

    def tasks(self, job):
        """{array task id: state} of a job array."""
        out = self.run(["scontrol", "-o", "show", "job", job]).stdout
        return {int(m.group(1)): m.group(2)
                for m in re.finditer(r"ArrayTaskId=(\d+) .*?JobState=(\S+)", out)}

    def wait_until_done(self, job, timeout=300):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.run(["squeue", "-h", "-j", job], check=False).stdout.strip():
                return self.tasks(job)
            time.sleep(0.5)
        raise Failure("job %s did not finish in %d s: %s" % (job, timeout, self.tasks(job)))

    def logs(self):
        text = ""
        for name in ("munged.log", "slurmctld.log", "slurmd.log"):
            try:
                with open(self.path("log", name), errors="replace") as f:
                    text += "--- %s (end)\n%s" % (name, "".join(f.readlines()[-15:]))
            except OSError:
                pass
        return text

    def stop(self):
        if any(name == "slurmctld" for name, _ in self.pid_files):
            self.run(["scancel", "--full", "-u", "root"], check=False)
            deadline = time.time() + 30
            while (time.time() < deadline and
                   self.run(["squeue", "-h"], check=False).stdout.strip()):
                time.sleep(0.5)
        for name, pid_file in reversed(self.pid_files):
            try:
                with open(pid_file) as f:
                    pid = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                say("warning: no process id for %s in %s" % (name, pid_file))
                continue
            stop_process(name, pid)
        self.pid_files = []


def running(pid):
    """True while `pid` runs; a zombie left for a parent to reap has ended."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def stop_process(name, pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.time() + 15
    while time.time() < deadline:
        if not running(pid):
            return
        time.sleep(0.1)
    say("warning: %s (pid %d) ignored SIGTERM; killing it" % (name, pid))
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class FarmTests:
    def __init__(self, cluster, tool, samples, work):
        self.cluster = cluster
        self.tool = tool
        self.samples = samples
        self.work = work

    def render_options(self, output, blur):
        s = self.samples
        return [os.path.join(s, "color.####.png"), os.path.join(s, "depth.%04d.exr"),
                "-o", output, "--scene", os.path.join(s, "scene.json"),
                "--near", "Monkey", "--far", "Ring", "--focus-area", "3", "--blur", str(blur),
                "--frames", "1-12"]

    def lensmist(self, arguments, check=True):
        return self.cluster.run([self.tool] + arguments, check=check, cwd=self.work)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path)
        return path

    def submit(self, output, blur, more):
        result = self.lensmist(["farm", "submit"] + self.render_options(output, blur) + more)
        match = re.search(r"submitted job (\d+)", result.stdout)
        if not match:
            raise Failure("no job id in: %r" % result.stdout)
        return match.group(1), result.stdout

    def reference(self, name, blur, jobs):
        folder = self.folder(name)
        self.lensmist(["render"] + self.render_options(os.path.join(folder, "f.####.png"), blur) +
                      ["-j", str(jobs), "-q"])
        return folder

    def task_log(self, job, task):
        try:
            with open(os.path.join(self.work, "slurm-%s_%d.out" % (job, task)),
                      errors="replace") as f:
                return f.read()
        except OSError as error:
            return "(no log: %s)" % error

    def expect_same_frames(self, folder, reference, frames):
        for frame in frames:
            name = "f.%04d.png" % frame
            got = read_bytes(os.path.join(folder, name))
            if got is None:
                raise Failure("%s was not written" % os.path.join(folder, name))
            if got != read_bytes(os.path.join(reference, name)):
                raise Failure("%s differs from the -j 1 render" % name)

    def test_job_array_matches_one_render(self):
        reference = self.reference("reference", 4, 1)
        farm = self.folder("farm")
        job, printed = self.submit(os.path.join(farm, "f.####.png"), 4,
                                   ["--chunk", "3", "-j", str(NODE_CPUS)])
        say("  " + printed.strip())
        states = self.cluster.wait_until_done(job)
        if states != {0: "COMPLETED", 1: "COMPLETED", 2: "COMPLETED", 3: "COMPLETED"}:
            raise Failure("task states %s\n%s" % (states, self.task_log(job, 0)))
        details = self.cluster.run(["scontrol", "-o", "show", "job", job]).stdout
        if "NumCPUs=%d " % NODE_CPUS not in details:
            raise Failure("the tasks did not get %d cores each: %s" % (NODE_CPUS, details))
        self.expect_same_frames(farm, reference, range(1, 13))
        if sorted(os.listdir(farm)) != ["f.%04d.png" % f for f in range(1, 13)]:
            raise Failure("unexpected files: %s" % sorted(os.listdir(farm)))
        status = self.lensmist(["farm", "status", "--frames", "1-12", "-o",
                                os.path.join(farm, "f.####.png")])
        if "missing: none" not in status.stdout:
            raise Failure("farm status: %r" % status.stdout)

    def test_cancelled_task_resumes(self):
        # The module engine and a heavier blur, so that a frame takes seconds and a
        # cancel lands inside one.
        blur = 36
        slow = ["--engine", "module", "--chunk", "3", "-j", "1"]
        out = self.folder("cancel")
        pattern = os.path.join(out, "f.####.png")
        job, _ = self.submit(pattern, blur, slow)
        fourth = os.path.join(out, "f.0004.png")
        deadline = time.time() + 180
        while not os.path.exists(fourth):
            if time.time() > deadline:
                raise Failure("task 1 never wrote frame 4: %s\n%s" % (self.cluster.tasks(job),
                                                                       self.task_log(job, 1)))
            time.sleep(0.05)
        time.sleep(0.8)  # into frame 5
        self.cluster.run(["scancel", "%s_1" % job])
        states = self.cluster.wait_until_done(job)
        if states.get(1) != "CANCELLED" or any(states[t] != "COMPLETED" for t in (0, 2, 3)):
            raise Failure("task states after scancel: %s" % states)
        log = self.task_log(job, 1)
        if "terminated" not in log:
            raise Failure("task 1 did not stop through its signal handling: %r" % log)
        left = sorted(os.listdir(out))
        expected_left = ["f.%04d.png" % f for f in (1, 2, 3, 4, 7, 8, 9, 10, 11, 12)]
        if left != expected_left:
            raise Failure("after the cancel the folder holds %s (a partial or temporary file, or "
                          "a frame the cancel should have stopped)" % left)
        say("  task 1 cancelled in frame 5: %s" % log.strip().splitlines()[-1])

        status = self.lensmist(["farm", "status", "--frames", "1-12", "-o", pattern], check=False)
        if status.returncode != 5 or "missing: 5-6 (2 of 12)" not in status.stdout:
            raise Failure("farm status after the cancel (exit %d): %r" % (status.returncode,
                                                                       status.stdout))
        before = {name: identity(os.path.join(out, name)) for name in left}
        again, printed = self.submit(pattern, blur, slow)
        if "1 task" not in printed or "(array 1 of" not in printed:
            raise Failure("the second submission should run task 1 alone: %r" % printed)
        states = self.cluster.wait_until_done(again)
        if states != {1: "COMPLETED"}:
            raise Failure("resubmitted task states %s\n%s" % (states, self.task_log(again, 1)))
        changed = [name for name, was in before.items()
                   if identity(os.path.join(out, name)) != was]
        if changed:
            raise Failure("the second submission wrote again frames already done: %s" % changed)
        if "frame 4 is written already, left alone" not in self.task_log(again, 1):
            raise Failure("task 1 did not leave frame 4 alone: %r" % self.task_log(again, 1))
        reference = self.reference("cancel-reference", blur, NODE_CPUS)
        self.expect_same_frames(out, reference, range(1, 13))
        if self.lensmist(["farm", "status", "--frames", "1-12", "-o", pattern],
                         check=False).returncode != 0:
            raise Failure("farm status still finds frames missing")

    def test_bad_option_fails_before_submission(self):
        jobs_before = self.cluster.job_ids()
        out = self.folder("bad")
        result = self.lensmist(["farm", "submit"] +
                               self.render_options(os.path.join(out, "f.####.png"), 4) +
                               ["--chunk", "3", "--blur", "-2"], check=False)
        if result.returncode == 0 or "--blur" not in result.stderr:
            raise Failure("a bad option was taken (exit %d): %r" % (result.returncode,
                                                                   result.stderr))
        result = self.lensmist(["farm", "submit"] +
                               self.render_options(os.path.join(out, "f.####.png"), 4) +
                               ["--chunk", "3", "--near-depth", "-2"], check=False)
        if result.returncode != 2 or "lensmist: error: --near-depth must be 0 or more" not in \
                result.stderr:
            raise Failure("a bad value was taken (exit %d): %r" % (result.returncode,
                                                                  result.stderr))
        if self.cluster.job_ids() != jobs_before:
            raise Failure("a job reached Slurm: %s" % self.cluster.job_ids())

    def test_array_beyond_max_array_size(self):
        jobs_before = self.cluster.job_ids()
        # Slurm itself refuses such an array, with a message that does not say why.
        probe = self.cluster.run(["sbatch", "--array=0-11", "--wrap", "true"], check=False,
                                 cwd=self.work)
        if probe.returncode == 0:
            raise Failure("this Slurm took an array beyond its MaxArraySize: %r" % probe.stdout)
        out = self.folder("limits")
        result = self.lensmist(["farm", "submit"] +
                               self.render_options(os.path.join(out, "f.####.png"), 4) +
                               ["--chunk", "1"], check=False)
        expected = ("the job array would need index 11, but this Slurm takes indices up to 4 "
                    "(its MaxArraySize is 5); give --chunk 3 or more (4 tasks)")
        if result.returncode != 2 or expected not in result.stderr:
            raise Failure("an array too large for Slurm (exit %d): %r" % (result.returncode,
                                                                          result.stderr))
        if self.cluster.job_ids() != jobs_before:
            raise Failure("a job reached Slurm: %s" % self.cluster.job_ids())
        say("  " + result.stderr.strip().splitlines()[-1])


def identity(path):
    info = os.stat(path)
    return info.st_ino, info.st_mtime_ns


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def keep_test_files():
    return os.environ.get("LENSMIST_KEEP_TEST_FILES", "") not in ("", "0")


def interrupted(_number, _frame):
    raise KeyboardInterrupt  # so that the daemons are stopped on the way out


def main():
    signal.signal(signal.SIGTERM, interrupted)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the lensmist binary")
    parser.add_argument("--samples", required=True, help="the sample sequence folder")
    options = parser.parse_args()

    reason = why_slurm_cannot_start()
    if reason:
        say("SKIPPED: Slurm cannot start here: " + reason)
        return SKIPPED

    root = tempfile.mkdtemp(prefix="lensmist-slurm-")
    cluster = Cluster(os.path.join(root, "cluster"))
    work = os.path.join(root, "work")
    failed = False
    try:
        os.chmod(root, 0o755)
        os.makedirs(cluster.root)
        os.makedirs(work)
        try:
            cluster.start()
        except Failure as error:
            say("FAILED: Slurm could not start on this machine: %s" % error)
            return 1
        say("Slurm is up: one node %s with %d cores, in %s" % (cluster.node, NODE_CPUS, root))
        tests = FarmTests(cluster, os.path.abspath(options.tool),
                          os.path.abspath(options.samples), work)
        for name in ("test_job_array_matches_one_render", "test_cancelled_task_resumes",
                     "test_bad_option_fails_before_submission",
                     "test_array_beyond_max_array_size"):
            started = time.time()
            try:
                getattr(tests, name)()
                say("ok     %s (%.1f s)" % (name, time.time() - started))
            except Failure as error:
                failed = True
                say("FAILED %s: %s" % (name, error))
    finally:
        try:
            cluster.stop()
        finally:
            if keep_test_files():
                say("the cluster's and the test's files are kept in " + root)
            else:
                if failed:
                    say(cluster.logs())
                    say("(LENSMIST_KEEP_TEST_FILES=1 keeps the cluster's and the test's files)")
                shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
