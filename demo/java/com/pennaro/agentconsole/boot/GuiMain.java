package com.pennaro.agentconsole.boot;

import com.pennaro.agentservice.PidFile;

/** Stand-in GUI: no window; it records its pid and waits until it is stopped. */
public final class GuiMain {
  public static void main(String[] args) throws Exception {
    PidFile.write();
    Thread.currentThread().join();
  }
}
