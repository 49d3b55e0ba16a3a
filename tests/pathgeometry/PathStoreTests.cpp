#include <gtest/gtest.h>
#include "CPathBuilderT.h"
TEST(PathStore, Smoke) { Korv::CPathBuilderT<float> s; EXPECT_EQ(s.GetValueCount(), 0u); }
