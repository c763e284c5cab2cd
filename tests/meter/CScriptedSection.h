// A section for the meter lock's rule that hands itself out only when the
// test says to whom, so that a test can play the order a critical section
// may choose: not its longest waiter, but any thread that waits for it.
// Each thread that uses it names itself first (ActAs). Every wait, the
// threads' and the test's, ends the program after kWaitLimit, since threads
// stuck in the section cannot be joined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

class CScriptedSection
{
public:
    static constexpr std::chrono::seconds kWaitLimit{60};

    CScriptedSection() = default;
    CScriptedSection(const CScriptedSection &) = delete;
    CScriptedSection &operator=(const CScriptedSection &) = delete;

    // The calling thread's name in the script, until it ends.
    static void ActAs(const char *name);

    // The section's side, called by the lock.
    void Enter();
    void Leave();
    void Park();
    void WakeParked();

    // The test's side.
    void AwaitWaiting(const std::string &name);  // until NAME waits to enter
    void Grant(const std::string &name);         // once free, to NAME when it waits
    // Grants the section, in name order, to each thread that comes to wait
    // for it, until COUNT threads have called Done.
    void GrantUntilDone(size_t count);
    void Done();  // the calling thread is through with the section

private:
    template <class Ready>
    void Await(std::unique_lock<std::mutex> &lock, const std::string &what, Ready ready);
    void EnterLocked(std::unique_lock<std::mutex> &lock);
    bool Free() const { return m_owner.empty() && m_granted.empty(); }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // All guarded by m_mutex.
    std::string m_owner, m_granted;
    std::set<std::string> m_waiting, m_parked;
    size_t m_cDone = 0;
};
