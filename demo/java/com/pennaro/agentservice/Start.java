package com.pennaro.agentservice;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.Reader;
import java.net.InetSocketAddress;
import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.OffsetDateTime;
import java.time.format.DateTimeParseException;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Stand-in backup service: answers the local HTTP API on the address that the installation's
 * webserver.json names, keeping its settings in memory. Tasks report a few status texts over
 * some seconds before they complete.
 */
public final class Start {
  private final Map<String, Task> tasks = new ConcurrentHashMap<>();
  private final AtomicLong nextTask = new AtomicLong(1);
  private volatile Map<String, Object> account;
  private volatile boolean fsrEnabled;
  private volatile boolean remoteEnabled;
  private volatile String remoteAccessType = "STORAGE_PLATFORM";

  /** A task follows a fixed schedule of status texts, then completes with an error or none. */
  private static final class Task {
    final long started = System.currentTimeMillis();
    final String[] steps;
    final long stepMillis;
    final String error;
    final Runnable onSuccess;
    private boolean applied;

    Task(String[] steps, long stepMillis, String error, Runnable onSuccess) {
      this.steps = steps;
      this.stepMillis = stepMillis;
      this.error = error;
      this.onSuccess = onSuccess;
    }

    // A task's effect lands the moment it is seen completed.
    synchronized boolean done() {
      boolean over = System.currentTimeMillis() - started >= steps.length * stepMillis;
      if (over && !applied && error == null && onSuccess != null) onSuccess.run();
      applied |= over;
      return over;
    }

    String status() {
      int step = (int) ((System.currentTimeMillis() - started) / stepMillis);
      return steps[Math.min(step, steps.length - 1)];
    }
  }

  public static void main(String[] args) throws Exception {
    PidFile.write();
    new Start().serve();
  }

  private void serve() throws IOException {
    Path install = Paths.get("").toAbsolutePath();
    Properties setup = load(install.resolve("setup.properties"));
    Path config = install.resolve(setup.getProperty("config.dir", install.toString()));
    Map<?, ?> ws = (Map<?, ?>) Json.parse(Files.readString(config.resolve("webserver.json")));
    String address = String.valueOf(member(ws, "Address"));
    int port = ((Number) member(ws, "Port")).intValue();
    HttpServer server = HttpServer.create(new InetSocketAddress(address, port), 16);
    server.createContext("/api/v1/", this::handle);
    server.start();
  }

  private static Properties load(Path p) throws IOException {
    Properties props = new Properties();
    if (Files.exists(p)) {
      try (Reader r = Files.newBufferedReader(p, StandardCharsets.UTF_8)) {
        props.load(r);
      }
    }
    return props;
  }

  private static Object member(Map<?, ?> m, String key) {
    for (Map.Entry<?, ?> e : m.entrySet()) {
      if (e.getKey().toString().equalsIgnoreCase(key)) return e.getValue();
    }
    return null;
  }

  private void handle(HttpExchange ex) throws IOException {
    try {
      route(ex);
    } catch (RuntimeException e) {
      reply(ex, 400, String.valueOf(e.getMessage()));
    } finally {
      ex.close();
    }
  }

  private void route(HttpExchange ex) throws IOException {
    String method = ex.getRequestMethod();
    String path = ex.getRequestURI().getPath().substring("/api/v1/".length());
    String body = readBody(ex.getRequestBody());
    if (path.startsWith("tasks/")) {
      task(ex, path.split("/"));
      return;
    }
    switch (method + " " + path) {
      case "GET info": info(ex); break;
      case "GET account": getAccount(ex); break;
      case "POST account/create": createAccount(ex, obj(body), true); break;
      case "POST account/reconnect": createAccount(ex, obj(body), false); break;
      case "POST backups": backup(ex); break;
      case "POST backups/import": importBackup(ex); break;
      case "POST scans": reply(ex, 201, newTask(new String[] {"Queued"}, 100, null, null)); break;
      case "POST updates": reply(ex, 200, newTask(new String[] {"Checking for updates"}, 800, null, null)); break;
      case "GET fsr": json(ex, fsr()); break;
      case "POST fsr": setFsr(ex, obj(body)); break;
      case "GET remote": json(ex, remote()); break;
      case "PUT remote": setRemote(ex, obj(body)); break;
      default: reply(ex, 404, "Not found");
    }
  }

  private static String readBody(InputStream in) throws IOException {
    return new String(in.readAllBytes(), StandardCharsets.UTF_8);
  }

  private static Map<?, ?> obj(String body) {
    Object v = Json.parse(body);
    if (!(v instanceof Map)) throw new IllegalArgumentException("expected a JSON object");
    return (Map<?, ?>) v;
  }

  private void info(HttpExchange ex) throws IOException {
    Map<String, Object> java = new LinkedHashMap<>();
    java.put("Version", System.getProperty("java.version"));
    Map<String, Object> m = new LinkedHashMap<>();
    m.put("Version", "1.0.0-demo");
    m.put("BrandId", "halcyonix");
    m.put("Java", java);
    json(ex, m);
  }

  private void getAccount(HttpExchange ex) throws IOException {
    Map<String, Object> a = account;
    if (a == null) {
      reply(ex, 404, "No account");
      return;
    }
    json(ex, a);
  }

  private static String text(Map<?, ?> m, String key) {
    Object v = m.get(key);
    if (!(v instanceof String) || ((String) v).isEmpty()) throw new IllegalArgumentException(key + " is required");
    return (String) v;
  }

  private void createAccount(HttpExchange ex, Map<?, ?> req, boolean create) throws IOException {
    String server = text(req, "serverName");
    long port = port(req.get("serverPort"));
    String group = text(req, "groupName");
    if (create) text(req, "groupCreateKey");
    String name = text(req, "accountName");
    text(req, "accountPassword");
    text(req, "accountEncryptionKey");
    if (!create && !(req.get("restoreWorkspace") instanceof Boolean)) {
      throw new IllegalArgumentException("restoreWorkspace must be true or false");
    }
    Map<String, Object> a = new LinkedHashMap<>();
    a.put("AccountServer", server + ":" + port);
    a.put("StorageServer", server + ":" + port);
    a.put("Group", group);
    a.put("Name", name);
    a.put("MirrorServer", "");
    a.put("SlaveServers", new ArrayList<>(List.of()));
    String[] steps = {"Connecting to " + server, create ? "Creating account" : "Reconnecting account"};
    reply(ex, 200, newTask(steps, 600, null, () -> account = a));
  }

  private static long port(Object v) {
    if (!(v instanceof Number)) throw new IllegalArgumentException("serverPort is required");
    double d = ((Number) v).doubleValue();
    if (d != Math.rint(d) || d < 1 || d > 65535) {
      throw new IllegalArgumentException("serverPort must be a whole number from 1 to 65535");
    }
    return (long) d;
  }

  private void backup(HttpExchange ex) throws IOException {
    String error = account == null ? "No account configured" : null;
    String[] steps = {"Scanning files", "Backing up 1 of 3 files", "Backing up 2 of 3 files", "Backing up 3 of 3 files"};
    reply(ex, 200, newTask(steps, 700, error, null));
  }

  private void importBackup(HttpExchange ex) throws IOException {
    Map<String, String> query = query(ex.getRequestURI().getRawQuery());
    String date = query.get("backupDate");
    String root = query.get("root");
    if (date == null) throw new IllegalArgumentException("backupDate is required");
    try {
      OffsetDateTime.parse(date);
    } catch (DateTimeParseException e) {
      throw new IllegalArgumentException("backupDate is not a date and time: " + date);
    }
    if (root == null || root.isEmpty()) throw new IllegalArgumentException("root is required");
    String error = account == null ? "No account configured" : null;
    String[] steps = {"Reading backup of " + date, "Importing " + root, "Indexing " + root};
    reply(ex, 200, newTask(steps, 600, error, null));
  }

  private static Map<String, String> query(String raw) {
    Map<String, String> m = new LinkedHashMap<>();
    if (raw == null || raw.isEmpty()) return m;
    for (String kv : raw.split("&")) {
      int eq = kv.indexOf('=');
      String k = eq < 0 ? kv : kv.substring(0, eq);
      String v = eq < 0 ? "" : kv.substring(eq + 1);
      m.put(URLDecoder.decode(k, StandardCharsets.UTF_8), URLDecoder.decode(v, StandardCharsets.UTF_8));
    }
    return m;
  }

  private Map<String, Object> fsr() {
    Map<String, Object> enabled = new LinkedHashMap<>();
    enabled.put("enabled", fsrEnabled);
    Map<String, Object> m = new LinkedHashMap<>();
    m.put("userModel", enabled);
    return m;
  }

  private void setFsr(HttpExchange ex, Map<?, ?> req) throws IOException {
    Object user = req.get("userModel");
    if (!(user instanceof Map) || !(((Map<?, ?>) user).get("enabled") instanceof Boolean)) {
      throw new IllegalArgumentException("userModel.enabled is required");
    }
    fsrEnabled = (Boolean) ((Map<?, ?>) user).get("enabled");
    reply(ex, 200, "");
  }

  private Map<String, Object> remote() {
    Map<String, Object> m = new LinkedHashMap<>();
    m.put("remoteManagementEnabled", remoteEnabled);
    m.put("accessType", remoteAccessType);
    return m;
  }

  private void setRemote(HttpExchange ex, Map<?, ?> req) throws IOException {
    Object enabled = req.get("remoteManagementEnabled");
    Object type = req.get("accessType");
    if (!(enabled instanceof Boolean)) throw new IllegalArgumentException("remoteManagementEnabled is required");
    if (!"CUSTOM".equals(type) && !"STORAGE_PLATFORM".equals(type)) {
      throw new IllegalArgumentException("accessType must be CUSTOM or STORAGE_PLATFORM");
    }
    if ("CUSTOM".equals(type)) text(req, "password");
    remoteEnabled = (Boolean) enabled;
    remoteAccessType = (String) type;
    reply(ex, 200, "");
  }

  private String newTask(String[] steps, long stepMillis, String error, Runnable onSuccess) {
    String id = "task-" + nextTask.getAndIncrement();
    tasks.put(id, new Task(steps, stepMillis, error, onSuccess));
    return id;
  }

  private void task(HttpExchange ex, String[] parts) throws IOException {
    Task t = parts.length == 3 ? tasks.get(parts[1]) : null;
    if (t == null) {
      reply(ex, 404, "No such task");
      return;
    }
    Map<String, Object> m = new LinkedHashMap<>();
    if (parts[2].equals("status")) {
      if (t.done()) {
        m.put("type", "Completed");
      } else {
        Map<String, Object> progress = new LinkedHashMap<>();
        progress.put("Message", "");
        Map<String, Object> value = new LinkedHashMap<>();
        value.put("AllProgress", progress);
        value.put("StatusString", t.status());
        m.put("type", "Active");
        m.put("Value", value);
      }
    } else if (parts[2].equals("result") && t.done()) {
      if (t.error == null) {
        m.put("Error", null);
      } else {
        Map<String, Object> err = new LinkedHashMap<>();
        err.put("Message", t.error);
        m.put("Error", err);
      }
    } else if (parts[2].equals("result")) {
      reply(ex, 409, "Task not finished");
      return;
    } else {
      reply(ex, 404, "Not found");
      return;
    }
    json(ex, m);
  }

  private static void json(HttpExchange ex, Object v) throws IOException {
    ex.getResponseHeaders().set("Content-Type", "application/json");
    reply(ex, 200, Json.write(v));
  }

  private static void reply(HttpExchange ex, int status, String body) throws IOException {
    byte[] bytes = body.getBytes(StandardCharsets.UTF_8);
    ex.sendResponseHeaders(status, bytes.length == 0 ? -1 : bytes.length);
    if (bytes.length > 0) {
      try (OutputStream out = ex.getResponseBody()) {
        out.write(bytes);
      }
    }
  }
}
