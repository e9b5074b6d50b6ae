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
#pragma once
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
// The port listened on (the chosen one when 0 was asked for); 0 when not listening.
uint16_t gdbServerPort();
// Drops a client (removing its breakpoints) and stops listening.
void gdbServerClose();
// One turn: accepts a waiting client, reads what it sent, answers its packets and sends a
// stop reply once emulation it resumed has come to rest. Waits up to waitMs milliseconds
// for socket activity when there is nothing to do at once (0: never waits).
GdbServerEvent gdbServerPoll(int waitMs);
// The sockets a host's event loop can watch for reading, so that it can sleep while the
// machine rests and wake when the client sends something; -1 for one that is not open.
void gdbServerSockets(int* listenFd, int* clientFd);
// Whether a client is connected, and whether it waits for emulation to stop.
bool gdbServerConnected();
bool gdbServerClientWaiting();
