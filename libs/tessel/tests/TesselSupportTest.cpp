#include "tessel/util/TesselSupport.h"

#include <gtest/gtest.h>

using namespace tessel;

TEST(StatusT, EqualWhenBothSucceedOrTextsMatch)
{
   EXPECT_EQ(B_NO_ERROR, status_t());
   EXPECT_TRUE(B_NO_ERROR.IsOK());
   EXPECT_NE(B_NO_ERROR, B_ERROR);

   // A copy of a standard text compares equal to the standard status.
   char copy[] = "Out of Memory";
   EXPECT_EQ(status_t(copy), B_OUT_OF_MEMORY);
   EXPECT_STREQ(B_DATA_NOT_FOUND.GetDescription(), "Data not Found");
   EXPECT_STREQ(B_NO_ERROR.GetDescription(), "OK");
}

TEST(StatusT, OrKeepsTheFirstError)
{
   EXPECT_EQ(B_NO_ERROR | B_BAD_DATA, B_BAD_DATA);
   EXPECT_EQ(B_IO_ERROR | B_BAD_DATA, B_IO_ERROR);
   status_t ret;
   ret |= B_TIMED_OUT;
   ret |= B_LOCK_FAILED;
   EXPECT_EQ(ret, B_TIMED_OUT);
}

TEST(StatusT, ErrnoStatusCarriesThePlatformText)
{
   errno = ENOENT;
   EXPECT_STREQ(B_ERRNO.GetDescription(), strerror(ENOENT));
}
