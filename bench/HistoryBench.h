#pragma once

#include "EndpointBenchTools.h"

// The contact history mode of the endpoint benchmark (endpoint_bench --history): contact inserts
// and updates through the endpoint with the history kept (--history-days 90) against none kept
// (--history-days 0), in adjacent windows at 1 and 8 connections on SQLite and MariaDB, and the
// read of one contact's 1,000 versions. Prints the table and the verdicts; the exit status.
int RunHistoryBench(const EndpointBenchSettings& settings);
