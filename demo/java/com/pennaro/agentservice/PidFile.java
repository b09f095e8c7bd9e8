package com.pennaro.agentservice;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

/** Writes this process's id where the launcher looks for it. */
public final class PidFile {
  private PidFile() {}

  public static void write() throws IOException {
    String path = System.getProperty("com.corvane.pidFile");
    if (path == null || path.isEmpty()) return;
    String pid = Long.toString(ProcessHandle.current().pid()) + "\n";
    // Renamed into place so that a reader never sees a half-written number.
    Path target = Paths.get(path).toAbsolutePath();
    Path tmp = target.resolveSibling(target.getFileName() + ".tmp");
    Files.write(tmp, pid.getBytes(StandardCharsets.US_ASCII));
    Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
  }
}
