#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexa/controlpoints/IArchivableControlPointValueHolder.h"

using namespace tessel;
using namespace vexa;

namespace {

class Holder : public IArchivableControlPointValueHolder
{
public:
   explicit Holder(std::vector<std::string> * log = nullptr, const char * name = "") : _log(log), _name(name) {/* empty */}

   virtual status_t SaveValueToArchive(Message &, uint32) const override {return B_NO_ERROR;}
   virtual status_t SetValueFromArchive(const Message &, uint32) override {return B_NO_ERROR;}
   virtual String GetDataTypeKeyString() const override {return "Level";}
   virtual String GetTextDescription() const override {return _name;}
   virtual void BeginBeingHolderProxy() override {if (_log) _log->push_back(std::string("begin ") + _name);}
   virtual void EndBeingHolderProxy() override {if (_log) _log->push_back(std::string("end ") + _name);}

private:
   std::vector<std::string> * _log;
   const char * _name;
};

TEST(IArchivableControlPointValueHolder, ProxyIsToldWhenItStartsAndStops)
{
   std::vector<std::string> log;
   Holder p(&log, "p"), q(&log, "q");
   {
      Holder h;
      h.SetHolderProxy(&p);
      h.SetHolderProxy(&p);   // the same proxy again: nothing
      h.SetHolderProxy(&q);
      h.SetHolderProxy(nullptr);
      h.SetHolderProxy(&q);
   }   // destroyed while q is its proxy
   EXPECT_EQ(log, std::vector<std::string>({"begin p", "end p", "begin q", "end q", "begin q", "end q"}));

   // A holder that is its own proxy sends no End from its destructor.
   log.clear();
   {
      Holder self(&log, "s");
      self.SetHolderProxy(&self);
   }
   EXPECT_EQ(log, std::vector<std::string>({"begin s"}));
}

TEST(IArchivableControlPointValueHolder, AcceptsOnlyItsOwnKeyExactly)
{
   const Holder h;
   EXPECT_TRUE(h.CanAcceptValueDrop("Level"));
   EXPECT_FALSE(h.CanAcceptValueDrop("level"));
   EXPECT_FALSE(h.CanAcceptValueDrop("Level "));
   EXPECT_FALSE(h.CanAcceptValueDrop(""));
}

} // namespace
