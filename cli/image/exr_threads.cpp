#include "cli/image/exr_threads.h"

#include "cli/base/work_pool.h"

#include <IlmThreadPool.h>
#include <ImfThreading.h>

#include <functional>

namespace cli::image::detail {

namespace {

// A task goes to a helper that has nothing to do, else it runs at once on
// the thread that asked: nobody waits for a helper busy with other work.
class WorkPoolProvider : public IlmThread::ThreadPoolProvider {
public:
    int numThreads() const override { return workHelpers(); }
    void setNumThreads(int) override {} // sized by the tool's -j alone
    void addTask(IlmThread::Task *task) override {
        std::function<void()> run = [task] { runAndDelete(task); };
        if (!postWorkIfIdle(run))
            run();
    }
    void finish() override {}

private:
    // The task goes before its group hears that it is done, as the
    // library's own threads do it.
    static void runAndDelete(IlmThread::Task *task) {
        IlmThread::TaskGroup *group = task->group();
        task->execute();
        delete task;
        if (group != nullptr)
            group->finishOneTask();
    }
};

} // namespace

void useWorkPoolForExr() {
    // An application that loaded the Python module and set up a pool of its
    // own (Blender) keeps it: its threads use it.
    static const bool setUp = [] {
        if (Imf::globalThreadCount() == 0)
            IlmThread::ThreadPool::globalThreadPool().setThreadProvider(new WorkPoolProvider);
        return true;
    }();
    static_cast<void>(setUp);
}

} // namespace cli::image::detail
