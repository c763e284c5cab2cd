#define PAGES_TEST_HELPER_BUILD
#include "PagesTestHelper.h"

LONG PagesTestHelperAnswer()
{
    return kPagesTestHelperAnswer;
}
