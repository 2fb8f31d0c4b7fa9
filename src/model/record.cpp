/*
 * Builds a record's JSON by passing its fields to one writer; the order of the calls is the member
 * order, and Finish comes last to yield the text.
 */
#include "model/record.h"

#include "platform/json/write.h"

namespace dynamicdns::model {

std::string EncodeRecord(const Record& record) {
  json::ObjectWriter writer;
  writer.Bool("enabled", record.Enabled);
  writer.Text("name", record.Name);
  writer.Text("ipv4", record.IPV4);
  writer.Text("ipv6", record.IPV6);
  writer.Text("domain", record.Domain);
  writer.Text("sn", record.Sn);
  writer.Text("license", record.License);
  writer.Text("token", record.Token);
  writer.Integer("ts", record.Ts);
  return writer.Finish();
}

}  // namespace dynamicdns::model
