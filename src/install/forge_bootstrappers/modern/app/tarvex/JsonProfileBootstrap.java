package app.tarvex;

import java.io.File;
import java.io.OutputStream;
import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.util.function.Predicate;

/**
 * Runs a Forge installer that carries a JSON install profile without its window: switches the
 * installer to headless mode and calls its client-install action into the given game folder
 * (the first argument, "." when there is none). The installer's classes come from the installer
 * jar on the class path and are reached by name. Its progress messages and, last, "true" or
 * "false" go to standard output; a failure to reach the installer ends with its stack trace.
 */
public final class JsonProfileBootstrap {
  private static final String PACKAGE = "net.minecraftforge.installer.";

  private JsonProfileBootstrap() {}

  public static void main(String[] args) throws Exception {
    Class<?> simpleInstaller = Class.forName(PACKAGE + "SimpleInstaller");
    Field headless = simpleInstaller.getDeclaredField("headless");
    headless.setAccessible(true);
    headless.setBoolean(null, true);

    Class<?> profileType;
    try {
      profileType = Class.forName(PACKAGE + "json.InstallV1");
    } catch (ClassNotFoundException e) {
      profileType = Class.forName(PACKAGE + "json.Install");
    }
    Object profile = Class.forName(PACKAGE + "json.Util").getMethod("loadInstallProfile")
        .invoke(null);

    Class<?> callbackType = Class.forName(PACKAGE + "actions.ProgressCallback");
    Object callback = callbackType.getMethod("withOutputs", OutputStream[].class)
        .invoke(null, (Object) new OutputStream[] {System.out});

    File target = new File(args.length > 0 ? args[0] : ".");
    Class<?> actionType = Class.forName(PACKAGE + "actions.ClientInstall");
    Object action = constructorFor(actionType, profileType, callbackType)
        .newInstance(profile, callback);
    File installer =
        new File(simpleInstaller.getProtectionDomain().getCodeSource().getLocation().toURI());

    Predicate<String> everything = name -> true;
    Object result = null;
    for (Method run : actionType.getMethods()) {
      if (!run.getName().equals("run") || run.isBridge()) continue;
      Class<?>[] parameters = run.getParameterTypes();
      if (parameters.length == 2 && parameters[1].isInstance(everything)) {
        result = run.invoke(action, target, everything);
      } else if (parameters.length == 2) {
        result = run.invoke(action, target, installer);
      } else if (parameters.length == 3) {
        result = run.invoke(action, target, everything, installer);
      }
    }
    callbackType.getMethod("message", String.class).invoke(callback, String.valueOf(result));
  }

  // The action's constructor taking the profile (of its own type or a base of it) and the
  // progress callback.
  private static Constructor<?> constructorFor(Class<?> action, Class<?> profile,
      Class<?> callback) throws NoSuchMethodException {
    for (Constructor<?> constructor : action.getConstructors()) {
      Class<?>[] parameters = constructor.getParameterTypes();
      if (parameters.length == 2 && parameters[0].isAssignableFrom(profile)
          && parameters[1] == callback) {
        return constructor;
      }
    }
    throw new NoSuchMethodException("ClientInstall(" + profile.getName() + ", "
        + callback.getName() + ") not found");
  }
}
