package app.sample

import kotlin.math.max

/** A document with a title. */
data class Doc(val title: String, val words: Int = 0) : Comparable<Doc> {
    override fun compareTo(other: Doc): Int = words.compareTo(other.words)
}

sealed interface Result<out T> {
    data class Ok<T>(val value: T) : Result<T>
    data class Err(val message: String) : Result<Nothing>
}

object Registry {
    private val docs = mutableListOf<Doc>()
    const val LIMIT = 1_000L

    fun add(doc: Doc): Result<Doc> =
        if (docs.size >= LIMIT) Result.Err("full") else { docs += doc; Result.Ok(doc) }
}

suspend fun longest(docs: List<Doc>): Doc? = docs.maxByOrNull { it.words }

fun main(args: Array<String>) {
    val name = args.firstOrNull() ?: "world"
    var total = 0
    for (i in 0 until 10 step 2) total = max(total, i * 3)
    when (val r = Registry.add(Doc("Hello, $name", total))) {
        is Result.Ok -> println("added ${r.value.title}")
        is Result.Err -> System.err.println(r.message)
    }
    val raw = """
        multi-line ${'$'}raw
    """.trimIndent()
    println(raw + 'c' + 0xFF + 1.5e3)
}
