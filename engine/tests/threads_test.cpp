#include <gtest/gtest.h>
#include "support.h"
TEST(Placeholder, Nothing) {}
