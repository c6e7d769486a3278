#include "cli/base/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Initial-exec on ELF: built position-independent (the Python module links
// this code into a shared object) the flag still needs no __tls_get_addr.
#if defined(__ELF__)
#define LENSMIST_THREAD_FLAG thread_local __attribute__((tls_model("initial-exec")))
#else
#define LENSMIST_THREAD_FLAG thread_local
#endif

namespace cli {

namespace {

// The parts of one runParts call; lives on its caller's stack until all are done.
struct Batch {
    const std::function<void(size_t)> *work = nullptr;
    size_t parts = 0;
    size_t next = 0; // the first part not yet taken
    size_t done = 0;
    std::exception_ptr failure;
};

int defaultHelpers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? static_cast<int>(cores) - 1 : 0;
}

class Pool {
public:
    void setHelpers(int helpers) {
        std::lock_guard<std::mutex> lock(mutex_);
        helpers_ = helpers < 0 ? defaultHelpers() : helpers;
        wake_.notify_all();
    }

    int helpers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return helpers_;
    }

    void run(size_t parts, const std::function<void(size_t)> &work) {
        Batch batch;
        batch.work = &work;
        batch.parts = parts;
        std::unique_lock<std::mutex> lock(mutex_);
        if (helpers_ > 0 && parts > 1 && !ending_) {
            startHelpers(lock);
            queue_.push_back(&batch);
            wake_.notify_all();
        }
        while (batch.next < batch.parts) {
            const size_t part = take(batch);
            lock.unlock();
            runPart(batch, part);
            lock.lock();
            ++batch.done;
        }
        finished_.wait(lock, [&] { return batch.done == batch.parts; });
        if (batch.failure)
            std::rethrow_exception(batch.failure);
    }

    void post(std::function<void()> task) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (helpers_ == 0 || ending_) {
            lock.unlock();
            task();
            return;
        }
        startHelpers(lock);
        posted_.push_back(std::move(task));
        wake_.notify_all(); // every helper: one beyond a smaller count sleeps on
    }

    bool helperFree() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !ending_ && busy_ < helpers_ && queue_.empty() && posted_.empty();
    }

    bool postIfIdle(std::function<void()> &task) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ending_)
            return false;
        startHelpers(lock);
        const int free = std::min(static_cast<int>(threads_.size()), helpers_) - busy_;
        if (static_cast<int>(posted_.size()) >= free)
            return false;
        posted_.push_back(std::move(task));
        wake_.notify_all(); // every helper: one beyond a smaller count sleeps on
        return true;
    }

    // Every helper leaves once nothing is left to take, and is joined; later
    // work starts new ones. While they leave, work runs on its caller.
    void endHelpers() {
        if (onHelper)
            return;
        std::vector<std::thread> leaving;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            leaving.swap(threads_);
            wake_.notify_all();
        }
        for (std::thread &thread : leaving)
            thread.join();
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = false;
    }

private:
    // Takes the batch's next part; the batch leaves the queue with its last.
    size_t take(Batch &batch) {
        const size_t part = batch.next++;
        if (batch.next == batch.parts) {
            const auto at = std::find(queue_.begin(), queue_.end(), &batch);
            if (at != queue_.end())
                queue_.erase(at);
        }
        return part;
    }

    void runPart(Batch &batch, size_t part) {
        try {
            (*batch.work)(part);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!batch.failure)
                batch.failure = std::current_exception();
        }
    }

    // Threads up to the number of helpers; those beyond a smaller number sleep.
    void startHelpers(std::unique_lock<std::mutex> &) {
        while (static_cast<int>(threads_.size()) < helpers_) {
            try {
                threads_.emplace_back(
                    [this, index = static_cast<int>(threads_.size())] { helperLoop(index); });
            } catch (const std::system_error &) {
                helpers_ = static_cast<int>(threads_.size()); // run with those there are
            }
        }
    }

    void helperLoop(int index) {
        onHelper = true;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] {
                return ending_ || (index < helpers_ && (!posted_.empty() || !queue_.empty()));
            });
            if (ending_ && posted_.empty() && queue_.empty())
                return;
            ++busy_;
            if (!posted_.empty()) {
                std::function<void()> task = std::move(posted_.front());
                posted_.pop_front();
                lock.unlock();
                task();
                lock.lock();
            } else {
                Batch &batch = *queue_.front();
                const size_t part = take(batch);
                lock.unlock();
                runPart(batch, part);
                lock.lock();
                if (++batch.done == batch.parts)
                    finished_.notify_all();
            }
            --busy_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Batch *> queue_; // batches with parts not yet taken, oldest first
    std::deque<std::function<void()>> posted_;
    std::vector<std::thread> threads_;
    int helpers_ = defaultHelpers();
    int busy_ = 0; // helpers running a part or a posted task
    bool ending_ = false;

public:
    static LENSMIST_THREAD_FLAG bool onHelper;
};

LENSMIST_THREAD_FLAG bool Pool::onHelper = false;

// Never destroyed: helpers wait on it until the process ends.
Pool &pool() {
    static Pool *const instance = new Pool;
    return *instance;
}

} // namespace

void setWorkHelpers(int helpers) {
    pool().setHelpers(helpers);
}

int workHelpers() {
    return pool().helpers();
}

bool onWorkHelper() {
    return Pool::onHelper;
}

bool workHelperFree() {
    return pool().helperFree();
}

void runParts(size_t parts, const std::function<void(size_t)> &work) {
    if (parts > 0)
        pool().run(parts, work);
}

void postWork(std::function<void()> task) {
    pool().post(std::move(task));
}

bool postWorkIfIdle(std::function<void()> &task) {
    return pool().postIfIdle(task);
}

void endWorkHelpers() {
    pool().endHelpers();
}

} // namespace cli
