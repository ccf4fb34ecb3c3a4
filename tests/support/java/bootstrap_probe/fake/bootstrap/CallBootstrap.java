package fake.bootstrap;

import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/**
 * Calls the old-style Forge bootstrapper's helpers (found on the class path by name) and prints
 * what they return, or "error: " and the message of what they threw, the answers separated by
 * lines "--". "rewrite" takes groups of four arguments (text, section, field, value) for
 * rewriteStringField; "read" takes resource names for readResourceAsString.
 */
public final class CallBootstrap {
  private CallBootstrap() {}

  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(System.out, true, "UTF-8");
    Class<?> bootstrap = Class.forName("app.tarvex.Bootstrap");
    boolean rewrite = args[0].equals("rewrite");
    Method method = rewrite
        ? bootstrap.getMethod("rewriteStringField", String.class, String.class, String.class,
            String.class)
        : bootstrap.getMethod("readResourceAsString", String.class);
    int step = rewrite ? 4 : 1;
    for (int at = 1; at + step <= args.length; at += step) {
      if (at > 1) out.print("\n--\n");
      Object[] call = new Object[step];
      System.arraycopy(args, at, call, 0, step);
      try {
        out.print(method.invoke(null, call));
      } catch (InvocationTargetException e) {
        out.print("error: " + e.getCause().getMessage());
      }
    }
    out.flush();
  }
}
