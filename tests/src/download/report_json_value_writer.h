// The report writer's forms applied to a whole jsoncpp object, members in byte order: the oracle
// the suites and the fuzz target hold the report text against. jsoncpp is linked there only;
// the worker writes its report without it.
#pragma once

#include <json/value.h>

#include <string>

std::string WriteReportJson(const Json::Value& object);
