#include "tessel/regex/ExpressionCostGuard.h"

namespace tessel {

// The platform's expression compiler can be made to spend minutes and
// gigabytes on a few dozen characters, or to overflow its stack:
//  - it copies the operand of "+" once and that of "{m,n}" up to n times,
//    so nested or chained repetitions grow its program geometrically:
//    "((a{255}){255}){255}" (21 characters) took 10 s and gigabytes;
//  - its closure computation grows faster than the square of the number of
//    loops and optional parts ("(a*){4000}": 7 s) and of the alternatives
//    (8000 names separated by "|": 10 s);
//  - a loop around a body that can match the empty text, itself holding
//    such a loop, costs it a factor per such atom, exponentially: "^(a*)*"
//    repeated 20 times took 7 s, 40 times minutes, and repetition operators
//    stacked on a nullable atom are worse ("j*+++++++++++++": 70 s);
//  - it parses nested groups recursively: some thousands of "(" crash it;
//  - its closures also gather every node that matches no character (a
//    group's parentheses, an anchor) reachable from a node without
//    consuming one, so a long run of such nodes costs the square of its
//    length in memory: "^(){3333}z" took 350 MB, 1000 anchors in a row
//    ("^^^...") 1.3 GB, and each anchor costs a lot more than a group;
//  - matching with back-references ("\1") tries every split of the text
//    among the groups: "(.*)(.*)(.*)\3\2\1x" took 4 s on 60 characters.
// So we estimate these quantities in one pass, counting bracket expressions
// and escapes as one atom, and refuse expressions beyond limits that keep a
// compile well under a second. Ordinary patterns stay far below them.
namespace {

const uint32 MAX_GROUP_DEPTH     = 100;
const uint64 MAX_EXTRA_NODES     = 200000;  // beyond the expression's own length
const uint64 MAX_LOOPS           = 1000;
const uint64 MAX_ALTERNATIVES    = 2048;
const uint64 MAX_NESTING_PRODUCT = 4096;
const uint64 MAX_EMPTY_RUN       = 1024;    // nodes matching no character, reachable one from another
const uint64 MAX_ANCHORS         = 100;

// What compiling one part of an expression costs.
struct Cost
{
   uint64 nodes;          // after copying repeated operands
   uint64 loops;          // loop and optional constructs among them
   uint64 alternatives;   // "|" among them
   uint64 loopDepth;      // nesting of loops over nullable bodies ending here
   uint64 nestingProduct; // product over such nested loops of their depth
   bool nullable;         // can match the empty text
   uint64 anchors;        // "^" and "$" among them
   uint64 empties;        // nodes that match no character (parentheses, anchors)
   uint64 lead;           // of those, how many the start reaches without consuming a character
   uint64 trail;          // ... and how many reach the end so
   uint64 run;            // the most that reach one another so, anywhere inside

   static Cost Atom() {return Cost{1, 0, 0, 0, 1, false, 0, 0, 0, 0, 0};}
   static Cost Empty() {return Cost{0, 0, 0, 0, 1, true, 0, 0, 0, 0, 0};}
   static Cost Anchor() {return Cost{1, 0, 0, 0, 1, true, 1, 1, 1, 1, 1};}

   // This part followed by (c).
   void Concat(const Cost & c)
   {
      run = Max(Max(run, c.run), trail + c.lead);
      lead  = nullable   ? (empties + c.lead)  : lead;
      trail = c.nullable ? (trail + c.empties) : c.trail;
      empties += c.empties;
      Add(c);
      nullable = nullable && c.nullable;
   }

   // This part or (c), as alternatives.
   void Alternate(const Cost & c)
   {
      run = Max(run, c.run);
      lead += c.lead;
      trail += c.trail;
      empties += c.empties;
      Add(c);
      nullable = nullable || c.nullable;
   }

   // This part in a group's parentheses.
   void Enclose()
   {
      nodes++;
      empties += 2;
      lead++;
      trail++;
      KeepRunCovering();
   }

   void KeepRunCovering()
   {
      if (nullable) lead = trail = empties;
      run = Max(run, Max(lead, trail));
   }

   static uint64 Max(uint64 a, uint64 b) {return (a > b) ? a : b;}

   // Adds the counts of (c) that sequence and alternatives share.
   void Add(const Cost & c)
   {
      anchors += c.anchors;
      nodes += c.nodes;
      loops += c.loops;
      alternatives += c.alternatives;
      if (c.loopDepth > loopDepth) loopDepth = c.loopDepth;
      nestingProduct = SaturatingProduct(nestingProduct, c.nestingProduct);
   }

   // (copies) copies of this part in sequence, (newLoops) of them made
   // optional or looping; (minCopies) of them are required.
   void Repeat(uint64 copies, uint64 newLoops, uint64 minCopies)
   {
      // Each copy's tail reaches the next copy's head (and a loop's its own).
      if ((copies > 1) || (newLoops > 0)) run = Max(run, trail + lead);
      anchors *= copies;
      empties *= copies;
      nodes *= copies;
      loops *= copies;
      alternatives *= copies;
      if (nestingProduct > 1)
      {
         uint64 product = 1;
         for (uint64 i = 0; (i < copies) && (product <= MAX_NESTING_PRODUCT); i++) product = SaturatingProduct(product, nestingProduct);
         nestingProduct = product;
      }
      if (newLoops > 0)
      {
         loops += newLoops;

         // Looping over a body that can be empty makes the engine's closures
         // compound with the loops inside; over a body that cannot, not.
         loopDepth = nullable ? (loopDepth + 1) : 1;
         if (loopDepth >= 2) nestingProduct = SaturatingProduct(nestingProduct, loopDepth);
      }
      if (minCopies == 0) nullable = true;
      KeepRunCovering();
   }

   bool IsTooCostly(uint64 maxNodes) const
   {
      return (nodes > maxNodes) || (loops > MAX_LOOPS) || (alternatives > MAX_ALTERNATIVES) || (nestingProduct > MAX_NESTING_PRODUCT)
          || (run > MAX_EMPTY_RUN) || (anchors > MAX_ANCHORS);
   }

   static uint64 SaturatingProduct(uint64 a, uint64 b)
   {
      const uint64 cap = MAX_NESTING_PRODUCT + 1;
      return ((a > cap) || (b > cap) || (a * b > cap)) ? cap : (a * b);
   }
};

// Reads the decimal number at (p) for a repetition count, clamped so that
// an absurd count cannot overflow; advances (p) past the digits.
uint64 ParseRepeatCount(const char * & p)
{
   uint64 value = 0;
   while ((*p >= '0') && (*p <= '9'))
   {
      if (value < 1000000) value = value * 10 + static_cast<uint64>(*p - '0');
      p++;
   }
   return value;
}

// Skips a bracket expression whose "[" has been read: to its closing "]",
// the first "]" after an optional "^" being an ordinary member.
void SkipBracketExpression(const char * & p)
{
   if (*p == '^') p++;
   if (*p == ']') p++;
   while ((*p) && (*p != ']'))
   {
      if ((*p == '[') && ((p[1] == ':') || (p[1] == '.') || (p[1] == '=')))
      {
         const char delim = p[1];
         p += 2;
         while ((*p) && (!((*p == delim) && (p[1] == ']')))) p++;
         if (*p) p += 2;
      }
      else p++;
   }
   if (*p) p++;
}

} // namespace

bool IsExpressionTooCostly(const char * p)
{
   if (p == nullptr) return false;
   const uint64 maxNodes = MAX_EXTRA_NODES + strlen(p);

   // Per open group: the cost of its finished alternatives, of the current
   // alternative's finished part and of its last atom (which a following
   // repetition operator applies to).
   struct Frame
   {
      Cost alternatives;
      bool hasAlternatives;
      Cost branch;
      Cost last;

      void Reset() {alternatives = branch = last = Cost::Empty(); hasAlternatives = false;}
      void Append(const Cost & atom) {branch.Concat(last); last = atom;}
      void EndBranch()
      {
         Cost b = branch;
         b.Concat(last);
         if (hasAlternatives) alternatives.Alternate(b);
                         else alternatives = b;
         hasAlternatives = true;
         branch = last = Cost::Empty();
      }
      Cost Total() const
      {
         Cost b = branch;
         b.Concat(last);
         if (!hasAlternatives) return b;
         Cost t = alternatives;
         t.Alternate(b);
         return t;
      }
   };
   Frame frames[MAX_GROUP_DEPTH + 1];
   uint32 depth = 0;
   frames[0].Reset();

   while (*p)
   {
      const char c = *p++;
      bool isRepeat = false;
      uint64 copies = 1;
      uint64 newLoops = 0;
      uint64 minCopies = 1;
      Cost atom = Cost::Atom();
      switch(c)
      {
         case '\\':
            // A back-reference (not part of extended expressions, but taken
            // by the engine) makes matching cost a power of the text's length
            // with one factor per group: three took seconds on 60 characters.
            if ((*p >= '1') && (*p <= '9')) return true;
            if (*p) p++;
         break;

         case '^': case '$':
            atom = Cost::Anchor();
         break;

         case '[':
            SkipBracketExpression(p);
         break;

         case '(':
            if (depth >= MAX_GROUP_DEPTH) return true;
            frames[++depth].Reset();
            continue;

         case ')':
            if (depth > 0)
            {
               atom = frames[depth].Total();
               atom.Enclose();
               depth--;
            }
         break;

         case '|':
         {
            Frame & f = frames[depth];
            f.EndBranch();
            f.alternatives.alternatives++;
         }
         continue;

         case '*': isRepeat = true; newLoops = 1; minCopies = 0; break;
         case '?': isRepeat = true; newLoops = 1; minCopies = 0; break;
         case '+': isRepeat = true; newLoops = 1; copies = 2; break;

         case '{':
         {
            const char * q = p;
            const uint64 lower = ParseRepeatCount(q);
            uint64 upper = lower;
            bool unbounded = false;
            if (*q == ',')
            {
               q++;
               if ((*q >= '0') && (*q <= '9')) upper = ParseRepeatCount(q);
                                          else unbounded = true;
            }
            if (*q == '}')
            {
               p = q + 1;
               isRepeat = true;
               copies = unbounded ? (lower + 1) : ((upper > 1) ? upper : 1);
               newLoops = unbounded ? 1 : ((upper > lower) ? (upper - lower) : 0);
               minCopies = lower;
            }
         }
         break;

         default:
         break;
      }

      Frame & f = frames[depth];
      if (isRepeat) f.last.Repeat(copies, newLoops, minCopies);
               else f.Append(atom);

      if (f.Total().IsTooCostly(maxNodes)) return true;
   }

   // Unclosed groups (which the engine refuses anyway) add up as well.
   Cost total = Cost::Empty();
   for (uint32 i = 0; i <= depth; i++) total.Concat(frames[i].Total());
   return total.IsTooCostly(maxNodes);
}

} // namespace tessel
