package fake.authlib;

/** A Java agent that only says it was loaded, with the server it was given. */
public final class Agent {
  private Agent() {}

  public static void premain(String arguments) {
    System.out.println("[fake agent] authentication server: " + arguments);
  }
}
