// The conversation between the client and the worker: who is where, the message names and the
// items each message carries after its name. The worker's shell and task manager and
// nuvo-client all read it from here, so the two sides cannot drift apart.
#pragma once

#include <cstddef>

// The client (and whoever plays it) holds endpoint 1; the worker holds endpoint 4.
inline constexpr unsigned int ENDPOINT_CLIENT = 1;
inline constexpr unsigned int ENDPOINT_WORKER = 4;

// Every command to the worker is named under this prefix (byte-wise, case-sensitive); a name
// under it that the worker does not know is ignored.
inline constexpr char COMMAND_PREFIX[] = "IPC_Process_";
inline constexpr std::size_t COMMAND_PREFIX_LENGTH = sizeof(COMMAND_PREFIX) - 1;

// The five commands, client to worker. Items: task id, URL, save path (UTF-16 strings).
inline constexpr char MSG_DOWN_START[] = "IPC_Process_OnDownStart";
inline constexpr int MSG_DOWN_START_ITEMS = 3;
// Items: the task id (a UTF-16 string).
inline constexpr char MSG_DOWN_RESUME[] = "IPC_Process_OnDownResume";
inline constexpr char MSG_DOWN_STOP[] = "IPC_Process_OnDownStop";
inline constexpr char MSG_DOWN_DELETE[] = "IPC_Process_OnDownDelete";
inline constexpr int MSG_TASK_COMMAND_ITEMS = 1;
// Items: download and upload limit (32-bit integers).
inline constexpr char MSG_DOWN_SPEED_LIMIT[] = "IPC_Process_OnDownSpeedLimit";

// An addition to the five commands: the client that holds endpoint 1 asks to be told why tasks
// fail (MSG_TASK_FAIL_REASON). One item: its process id, a 32-bit integer (a raw item of 4
// bytes, little-endian). It lasts while that process holds endpoint 1. Under the command
// prefix, so a worker without it ignores it like any unknown command, and a client that never
// sends it sees the reports alone.
inline constexpr char MSG_WANT_FAIL_REASON[] = "IPC_Process_OnDownWantFailReason";

// Worker to client. The status report of a task: one item, a JSON text of nine members
// (UTF-16).
inline constexpr char MSG_TASK_RESULT[] = "IPC_ProcessHost_OnQueryDownTaskResult";
// Why a task failed, posted before its failed report and only to a client that asked with
// MSG_WANT_FAIL_REASON (a client that reads every message on endpoint 1 as a report never gets
// one). Items: the task id and the reason (UTF-16 strings).
inline constexpr char MSG_TASK_FAIL_REASON[] = "IPC_ProcessHost_OnDownTaskFailReason";
