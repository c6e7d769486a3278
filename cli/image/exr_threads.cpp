#include "cli/image/exr_threads.h"

#include "cli/base/work_pool.h"

#include <IlmThreadPool.h>

#include <mutex>

namespace cli::image::detail {

namespace {

// A task asked for on a helper runs at once on that helper: a helper never
// waits for a task queued behind the work it holds.
class WorkPoolProvider : public IlmThread::ThreadPoolProvider {
public:
    int numThreads() const override { return workHelpers(); }
    void setNumThreads(int) override {} // sized by the tool's -j alone
    void addTask(IlmThread::Task *task) override {
        if (onWorkHelper() || workHelpers() == 0) {
            runAndDelete(task);
            return;
        }
        postWork([task] { runAndDelete(task); });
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
    static std::once_flag once;
    std::call_once(once, [] {
        IlmThread::ThreadPool::globalThreadPool().setThreadProvider(new WorkPoolProvider);
    });
}

} // namespace cli::image::detail
