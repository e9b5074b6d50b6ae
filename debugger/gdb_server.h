// A stub for GDB's remote serial protocol over TCP: lets arm-none-eabi-gdb or gdb-multiarch
// debug the emulated program (registers, memory, breakpoints in ARM and Thumb code,
// continue, single step, interrupt). The protocol has no authentication, so the server
// listens on the loopback address unless the caller names another.
//
// The server never blocks the caller for long: a host calls gdbServerPoll once per turn of
// its loop and keeps running emulation slices (emuRunSlice) as usual. A client's continue
// only starts emulation (emuStart) and its stop reply is sent from a later poll, once the
// machine has come to rest; a Stop given by the host in the meantime reaches the client as
// an interrupt. A single step runs inside the poll.
//
// Breakpoints set by the client are bits of their own in the breakpoint bytes (BP_GDB,
// BP_GDB_HARDWARE) beside the emulator's own (BP_USER), so neither side clears the other's.
// While the client has any, g_thumbBreakpointsEnabled is set and breakpoints stop Thumb
// code too; the emulator's own breakpoints met in Thumb code are passed over then, so they
// keep stopping ARM code only.
//
// Watchpoints (Z2 write, Z3 read, Z4 access) are the emulator's (core/watch.h) with the
// client as their owner; a hit stops after the accessing instruction and is reported as
// watch/rwatch/awatch with the address. An interrupt (Ctrl-C) that arrives while the
// machine is stopped is kept and delivered at the next resume as a SIGINT stop, before
// any instruction runs. "monitor help" and "monitor reset" (qRcmd) are served.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char* GDB_DEFAULT_HOST = "127.0.0.1";
constexpr uint16_t GDB_DEFAULT_PORT = 2345;

enum GdbServerEvent {
  GDB_EVENT_NONE,
  GDB_EVENT_CONNECTED,    // a client was accepted
  GDB_EVENT_DISCONNECTED, // the client went away without detaching; emulation is stopped
  GDB_EVENT_DETACHED,     // the client detached; its breakpoints are gone, emulation resumed
  GDB_EVENT_KILLED,       // the client killed the program; emulation is stopped
};

// Listens on host:port (port 0 picks a free one). False, with the reason in *error, when
// the address cannot be resolved or bound.
bool gdbServerOpen(const char* host, uint16_t port, std::string* error);
// Whether the server listens on a loopback address only (true when not listening). A host
// that listens elsewhere prints GDB_EXPOSED_WARNING on standard error.
bool gdbServerLoopbackOnly();
constexpr const char* GDB_EXPOSED_WARNING =
    "warning: the GDB server listens on a non-loopback address; its protocol has no "
    "authentication, so anyone who can reach the port controls the emulator and can read "
    "and write its memory";
// The port listened on (the chosen one when 0 was asked for); 0 when not listening.
uint16_t gdbServerPort();
// Drops a client (removing its breakpoints) and stops listening.
void gdbServerClose();
// One turn: accepts a waiting client, reads what it sent, answers its packets and sends a
// stop reply once emulation it resumed has come to rest. Waits up to waitMs milliseconds
// for socket activity when there is nothing to do at once (0: never waits).
GdbServerEvent gdbServerPoll(int waitMs);
// The sockets a host's event loop can watch for reading, so that it can sleep while the
// machine rests and wake when the client sends something; -1 for one that is not open or
// not watched now (the listening socket while a client is served, the client's while its
// replies wait for it to read them).
void gdbServerSockets(int* listenFd, int* clientFd);
// Memory held by the session's buffers (received input, queued output, the last reply);
// bounded while a client is served and given back when it leaves.
size_t gdbServerBufferedBytes();
// Whether a client is connected, and whether it waits for emulation to stop.
bool gdbServerConnected();
bool gdbServerClientWaiting();

// What "monitor reset" does: the host's Reset command (the machine reset as emuReset does
// it, and whatever the host adds, such as reading its BIOS file again). Null: emuReset.
extern void (*g_gdbMachineReset)();
