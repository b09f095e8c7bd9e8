package com.pennaro.agentservice;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

/** Writes this process's id where the launcher looks for it. */
public final class PidFile {
  private PidFile() {}

  public static void write() throws IOException {
    String path = System.getProperty("com.corvane.pidFile");
    if (path == null || path.isEmpty()) return;
    String pid = Long.toString(ProcessHandle.current().pid()) + "\n";
    Files.write(Paths.get(path), pid.getBytes(StandardCharsets.US_ASCII));
  }
}
