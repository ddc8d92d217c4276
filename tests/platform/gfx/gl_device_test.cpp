#include <gtest/gtest.h>
TEST(GlDevice, Placeholder) {}
