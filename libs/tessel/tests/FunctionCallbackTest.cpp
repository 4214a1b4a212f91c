#include "tessel/util/FunctionCallback.h"

#include <gtest/gtest.h>

using namespace tessel;

static int _plainCalls = 0;
static void PlainFunction() {_plainCalls++;}

static void * _seenArg = nullptr;
static status_t ReturnsTheArgsText(void * userArg)
{
   _seenArg = userArg;
   return userArg ? status_t(static_cast<const char *>(userArg)) : B_NO_ERROR;
}

TEST(FunctionCallback, PlainFunctionIsCalledAndSucceeds)
{
   _plainCalls = 0;
   GenericCallbackRef cb(new FunctionCallback(PlainFunction));
   EXPECT_EQ(cb->InvokeCallback(nullptr), B_NO_ERROR);
   EXPECT_EQ(cb->InvokeCallback(&_plainCalls), B_NO_ERROR);
   EXPECT_EQ(_plainCalls, 2);
}

TEST(FunctionCallback, UserArgFunctionGetsTheStoredArgumentAndItsResultIsReturned)
{
   static const char errorText[] = "Custom failure";
   int passedArg = 0;

   FunctionCallback failing(ReturnsTheArgsText, const_cast<char *>(errorText));
   EXPECT_EQ(failing.InvokeCallback(&passedArg), status_t("Custom failure"));
   EXPECT_EQ(_seenArg, errorText);  // the stored argument, not the one passed in

   FunctionCallback succeeding(ReturnsTheArgsText, nullptr);
   EXPECT_EQ(succeeding.InvokeCallback(&passedArg), B_NO_ERROR);
   EXPECT_EQ(_seenArg, nullptr);
}

TEST(FunctionCallback, EmptyCallbackIsABadObject)
{
   EXPECT_EQ(FunctionCallback(static_cast<FunctionCallback::FuncCallback>(nullptr)).InvokeCallback(nullptr), B_BAD_OBJECT);
   EXPECT_EQ(FunctionCallback(static_cast<FunctionCallback::UserArgFuncCallback>(nullptr), &_plainCalls).InvokeCallback(nullptr), B_BAD_OBJECT);
}
