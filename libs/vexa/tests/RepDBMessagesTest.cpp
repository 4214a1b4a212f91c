#include <gtest/gtest.h>

#include "vexa/repdb/RepDBMessages.h"

using namespace vexa;

// These codes travel between modules of different releases: pin them.
TEST(RepDBMessagesTest, WhatCodesAreFixed)
{
   struct {tessel::uint32 code; const char * text; tessel::uint32 value;} table[] = {
      {REPDB_COMMAND_UPDATE_REQUEST,          "RepD", 0x52657044},
      {REPDB_COMMAND_UPDATE_BROADCAST,        "RepE", 0x52657045},
      {REPDB_COMMAND_REQUEST_TRANSACTIONS,    "RepF", 0x52657046},
      {REPDB_COMMAND_REQUEST_DATABASE,        "RepG", 0x52657047},
      {REPDB_COMMAND_REVERT_REQUEST,          "RepH", 0x52657048},
      {REPDB_COMMAND_SET_DATABASE,            "RepI", 0x52657049},
      {REPDB_COMMAND_BATCH,                   "RepJ", 0x5265704A},
      {REPDB_COMMAND_UNDO_REQUEST,            "RepK", 0x5265704B},
      {REPDB_COMMAND_REDO_REQUEST,            "RepL", 0x5265704C},
      {REPDB_COMMAND_STATE_REPORT,            "RepM", 0x5265704D},
      {REPDB_COMMAND_TEXT_COMMAND,            "RepN", 0x5265704E},
      {REPDB_COMMAND_DELAY_REQUEST,           "RepO", 0x5265704F},
      {REPDB_COMMAND_SENIOR_UPDATE_COMPLETE,  "repr", 0x72657072},
      {REPDB_COMMAND_JUNIOR_UPDATES_COMPLETE, "reps", 0x72657073},
   };
   for (const auto & row : table)
   {
      EXPECT_EQ(row.value, row.code) << row.text;
      const tessel::uint32 fromText = ((tessel::uint32)(unsigned char)row.text[0] << 24) | ((tessel::uint32)(unsigned char)row.text[1] << 16) | ((tessel::uint32)(unsigned char)row.text[2] << 8) | (unsigned char)row.text[3];
      EXPECT_EQ(row.value, fromText) << row.text;
   }
   EXPECT_EQ(1, REPDB_UPDATE_FLAG_BARRIER);
   EXPECT_EQ(2, REPDB_UPDATE_FLAG_NOTIFY_SENIOR_COMPLETE);
   EXPECT_EQ(4, REPDB_UPDATE_FLAG_NOTIFY_JUNIORS_COMPLETE);
   EXPECT_EQ(0x456E6330u, (tessel::uint32) REPDB_ENCODING_PLAIN);
   EXPECT_EQ(0x456E6339u, (tessel::uint32) REPDB_ENCODING_ZLIB_9);
   EXPECT_STREQ("dbn", REPDB_NAME_DATABASE);
   EXPECT_STREQ("tid", REPDB_NAME_TRANSACTION_ID);
   EXPECT_STREQ("us",  REPDB_NAME_DELAY_MICROS);
}
