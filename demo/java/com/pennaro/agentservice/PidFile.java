package com.pennaro.agentservice;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.security.SecureRandom;

/** Writes this process's id where the launcher looks for it. */
public final class PidFile {
  private static final SecureRandom RANDOM = new SecureRandom();
  private static final int ATTEMPTS = 100;

  private PidFile() {}

  public static void write() throws IOException {
    String path = System.getProperty("com.corvane.pidFile");
    if (path == null || path.isEmpty()) return;
    byte[] pid = (Long.toString(ProcessHandle.current().pid()) + "\n").getBytes(StandardCharsets.US_ASCII);
    // Renamed into place so that a reader never sees a half-written number.
    Path target = Paths.get(path).toAbsolutePath();
    Path tmp = writeNew(target, pid);
    try {
      Files.move(tmp, target, StandardCopyOption.ATOMIC_MOVE);
    } catch (IOException | RuntimeException e) {
      Files.deleteIfExists(tmp);
      throw e;
    }
  }

  // The run folder is writable by the whole group, so whatever lies there may have been planted:
  // the temporary file gets an unguessable name beside target and is created exclusively, which
  // neither follows a link nor reuses an existing file.
  private static Path writeNew(Path target, byte[] content) throws IOException {
    for (int attempt = 1; ; attempt++) {
      String suffix = Long.toUnsignedString(RANDOM.nextLong(), 36);
      Path tmp = target.resolveSibling(target.getFileName() + "." + suffix + ".tmp");
      OutputStream out;
      try {
        out = Files.newOutputStream(tmp, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
      } catch (FileAlreadyExistsException e) {
        if (attempt == ATTEMPTS) throw e;
        continue;
      }
      try (out) {
        out.write(content);
      } catch (IOException | RuntimeException e) {
        Files.deleteIfExists(tmp);
        throw e;
      }
      return tmp;
    }
  }
}
