/*
 * Checks how scoped COM guards count on one thread. Guards are nested in blocks so that their
 * destructors run at known points, and a further guard then reads the state left behind: S_OK
 * means COM was not running on the thread, S_FALSE that it was.
 */
#include "platform/win32/CComApartment.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <thread>

namespace {

// Each case runs on a thread of its own, which COM has never seen.
template <class Body>
void OnFreshThread(Body body)
{
    // The join keeps the case inside its test, and a std::thread destroyed while still joinable
    // would end the program.
    std::thread thread(body);
    thread.join();
}

TEST(CComApartment, NestedGuardsBalanceTheirInitialisations)
{
    OnFreshThread([] {
        {
            const CComApartment outer(COINIT_MULTITHREADED);
            EXPECT_EQ(S_OK, outer.Result());
            {
                const CComApartment inner(COINIT_MULTITHREADED);
                EXPECT_EQ(S_FALSE, inner.Result()) << "already running; counted all the same";
            }
            // The inner guard's uninitialisation left the outer one's.
            const CComApartment probe(COINIT_MULTITHREADED);
            EXPECT_EQ(S_FALSE, probe.Result());
        }
        // Asking for the other model makes this strict: a multithreaded initialisation left over
        // would give RPC_E_CHANGED_MODE.
        const CComApartment fresh(COINIT_APARTMENTTHREADED);
        EXPECT_EQ(S_OK, fresh.Result()) << "every initialisation was undone";
    });
}

TEST(CComApartment, AnotherModelIsRefusedAndLeftAlone)
{
    OnFreshThread([] {
        const CComApartment outer(COINIT_APARTMENTTHREADED);
        ASSERT_EQ(S_OK, outer.Result());
        {
            const CComApartment other(COINIT_MULTITHREADED);
            EXPECT_EQ(RPC_E_CHANGED_MODE, other.Result());
        }
        // Had the refused guard uninitialised COM, the outer one's count would be gone and this
        // would return S_OK.
        const CComApartment probe(COINIT_APARTMENTTHREADED);
        EXPECT_EQ(S_FALSE, probe.Result()) << "the refused guard must not uninitialise the thread";
    });
}

} // namespace
