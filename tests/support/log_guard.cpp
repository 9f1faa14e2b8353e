// The watcher behind test::ExpectErrors and the main of every test program.
#include "support/log_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/log.h"

namespace test {

// Lines arrive on whichever thread logged them (the scene loader logs from its
// worker); they are judged at once and reported on the test's thread.
struct LogGuard {
    std::mutex mutex;
    std::vector<ExpectErrors*> expected;  // innermost last
    std::vector<engine::log::Line> unexpected;

    static LogGuard& get() {
        static LogGuard g;
        return g;
    }

    void see(const engine::log::Line& line) {
        if (line.level != engine::log::Level::error) return;
        std::lock_guard lock(mutex);
        for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
            ExpectErrors& e = **it;
            if ((e.component_.empty() || e.component_ == line.component) &&
                line.text.find(e.text_) != std::string::npos) {
                ++e.seen_;
                return;
            }
        }
        unexpected.push_back(line);
    }

    // Fails the current test (or the suite, between tests) once per unexpected line.
    void report(const char* where) {
        std::vector<engine::log::Line> lines;
        {
            std::lock_guard lock(mutex);
            lines.swap(unexpected);
        }
        for (const auto& l : lines)
            ADD_FAILURE() << "unexpected error in the log " << where << " (declare it with test::ExpectErrors): error "
                          << l.component << ": " << l.text;
    }
};

ExpectErrors::ExpectErrors(std::string component, std::string text, std::size_t at_least)
    : component_(std::move(component)), text_(std::move(text)), at_least_(at_least) {
    auto& g = LogGuard::get();
    std::lock_guard lock(g.mutex);
    g.expected.push_back(this);
}

ExpectErrors::~ExpectErrors() {
    auto& g = LogGuard::get();
    std::size_t seen = 0;
    {
        std::lock_guard lock(g.mutex);
        g.expected.erase(std::remove(g.expected.begin(), g.expected.end(), this), g.expected.end());
        seen = seen_;
    }
    if (seen < at_least_)
        ADD_FAILURE() << "expected at least " << at_least_ << " error line(s) of component \""
                      << (component_.empty() ? "(any)" : component_) << "\" containing \"" << text_ << "\", saw "
                      << seen;
}

std::size_t ExpectErrors::seen() const {
    auto& g = LogGuard::get();
    std::lock_guard lock(g.mutex);
    return seen_;
}

namespace {

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { LogGuard::get().report("before this test"); }
    // Listeners hear of a test's end in reverse order, so this runs before
    // the result is printed and the failure counts for the test.
    void OnTestEnd(const ::testing::TestInfo&) override { LogGuard::get().report("during this test"); }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { LogGuard::get().report("outside a test of this suite"); }
};

class Environment : public ::testing::Environment {
    void TearDown() override { LogGuard::get().report("outside any test"); }
};

}  // namespace

void install_log_guard() {
    engine::log::set_watcher([](const engine::log::Line& l) { LogGuard::get().see(l); });
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    ::testing::AddGlobalTestEnvironment(new Environment);
}

}  // namespace test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    test::install_log_guard();
    return RUN_ALL_TESTS();
}
