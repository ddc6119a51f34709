// Packing each table and making its tags anew, with the step texts and the
// gauge of each tag.
#include "app/index_rebuild.h"

#include <unistd.h>

namespace app {
namespace {

// Clears the engine's progress hook however the rebuild ends.
class TGaugeHookScope {
public:
  TGaugeHookScope(xbase::Table &table, const TRebuildProgress &progress) : table_(table) {
    table_.SetGaugeHook([&progress](int pct) {
      if (progress.SetGauge)
        progress.SetGauge(pct);
    });
  }
  ~TGaugeHookScope() { table_.SetGaugeHook({}); }
  TGaugeHookScope(const TGaugeHookScope &) = delete;
  TGaugeHookScope &operator=(const TGaugeHookScope &) = delete;

private:
  xbase::Table &table_;
};

void Step(const TRebuildProgress &progress, const std::string &text) {
  if (progress.SetStep)
    progress.SetStep(text);
}

void Gauge(const TRebuildProgress &progress, int pct) {
  if (progress.SetGauge)
    progress.SetGauge(pct);
}

void PackAndIndex(xbase::Table &table, const std::vector<TableTag> &tags, const std::string &kind,
                  const TRebuildProgress &progress) {
  const std::string cdx = table.CdxPath();
  table.CloseIndexes();
  // A missing index file is no error: the tags are made below all the same.
  unlink(cdx.c_str());
  Step(progress, "Removing " + kind + " file records marked for deletion");
  Gauge(progress, 0);
  table.Pack();
  Gauge(progress, 0);
  Step(progress, "Rebuilding " + kind + " file indexes");
  for (const TableTag &tag : tags)
    table.IndexTag("", tag.name, tag.key, 0, tag.descending, kTagCondition);
}

} // namespace

void RebuildTableIndexes(xbase::Table &table, const std::vector<TableTag> &tags,
                         const std::string &kind, const TRebuildProgress &progress) {
  TGaugeHookScope hook(table, progress);
  const std::string order = OrderTagName(table);
  PackAndIndex(table, tags, kind, progress);
  table.SetOrder(order.empty() ? 0 : table.TagArea(order));
}

bool RebuildPhoneIndexes(xbase::Table &phone, const TRebuildProgress &progress) {
  if (!OpenPhoneDBF(phone, true))
    return false;
  try {
    TGaugeHookScope hook(phone, progress);
    PackAndIndex(phone, kPhoneTags, "PHONE", progress);
    phone.SetOrder(phone.TagArea("NAME"));
  } catch (...) {
    phone.Close();
    throw;
  }
  phone.Close();
  return true;
}

} // namespace app
