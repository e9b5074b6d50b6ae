// Start-up code of the C test programs: the machine starts here in ARM state, in System
// mode with the stack set; the data sections are put in place, then main runs (Thumb).
extern unsigned __data_start[], __data_end[], __data_load[], __bss_start[], __bss_end[];
int main(void);

void crt0Start(void) {
  unsigned* from = __data_load;
  for (unsigned* to = __data_start; to < __data_end;)
    *to++ = *from++;
  for (unsigned* to = __bss_start; to < __bss_end;)
    *to++ = 0;
  main();
  for (;;) {
  }
}

__attribute__((naked, target("arm"), section(".text.crt0"))) void _start(void) {
  __asm__ volatile("ldr r0, =crt0Start\n"
                   "bx r0\n"
                   ".ltorg\n");
}
