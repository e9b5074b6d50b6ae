// The program the GDB client tests debug with watchpoints and interrupts: it counts frames
// in a global written once a frame, and spins for a very long time when asked to.
#define REG_VCOUNT (*(volatile unsigned short*)0x04000006)

volatile unsigned frameCount;  // written once a frame, after the V-Blank begins
volatile unsigned spinRequest; // set from the debugger to call spinLong
volatile unsigned spinCount;
const unsigned framesSeen[4] = {1, 2, 3, 4}; // read by readTable

void waitForVblank(void) {
  while (REG_VCOUNT >= 160) {
  }
  while (REG_VCOUNT < 160) {
  }
}

void spinLong(void) {
  while (spinCount < 0x7FFFFFFF) spinCount++;
}

unsigned readTable(unsigned i) {
  return framesSeen[i & 3];
}

int main(void) {
  for (;;) {
    waitForVblank();
    frameCount = frameCount + readTable(0);
    if (spinRequest) spinLong();
  }
}
