#ifndef VEXA_TESTS_SUBCUETESTSUPPORT_H
#define VEXA_TESTS_SUBCUETESTSUPPORT_H

#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"

namespace vexa_test {

// (m) flattened and read back, as a stored project or a peer hands an archive back.
inline tessel::Message ThroughBytes(const tessel::Message & m)
{
   tessel::ByteBufferRef bytes = m.FlattenToByteBuffer();
   tessel::Message ret;
   EXPECT_TRUE(ret.UnflattenFromByteBuffer(*bytes).IsOK());
   return ret;
}

} // namespace vexa_test

#endif
